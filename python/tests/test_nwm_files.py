"""quorvale.network on the National Water Model's files: RouteLink read by Network.read, channel output
as an xarray DataArray, and Network.route taking xarray objects."""

import numpy as np
import pytest

netCDF4 = pytest.importorskip("netCDF4")
xr = pytest.importorskip("xarray")

from quorvale.network import Network, NetworkInputError, read_channel_output  # noqa: E402

LINKS = [11, 12, 13, 14]  # 11 -> 12 -> 13 (outlet) <- 14


def _route_link(path, to=(12, 13, 0, 13), length=(1000.0, 2000.0, 3000.0, 1500.0)):
    with netCDF4.Dataset(path, "w") as d:
        d.createDimension("feature_id", 4)
        for name, values, kind in (("link", LINKS, "i4"), ("to", to, "i4"), ("Length", length, "f4"),
                                   ("MusK", [3600.0] * 4, "f4"), ("MusX", [0.2] * 4, "f4"),
                                   ("n", [0.05] * 4, "f4"), ("So", [0.001] * 4, "f4"),
                                   ("ChSlp", [1.5] * 4, "f4"), ("BtmWdth", [10.0] * 4, "f4")):
            d.createVariable(name, kind, ("feature_id",))[:] = values
    return path


def _chrtout(path, minutes, ids, q):
    with netCDF4.Dataset(path, "w") as d:
        d.createDimension("feature_id", len(ids))
        d.createDimension("time", 1)
        d.createVariable("feature_id", "i8", ("feature_id",))[:] = ids
        v = d.createVariable("q_lateral", "i4", ("feature_id",), fill_value=-99990)
        v.scale_factor = 0.1
        v[:] = q
        t = d.createVariable("time", "i4", ("time",))
        t.units = "minutes since 1970-01-01T00:00:00+00:00"
        t[:] = [minutes]
    return path


def test_route_link_read_by_content_or_by_name(tmp_path):
    path = _route_link(tmp_path / "RouteLink.nc")
    for files_named in (str(path), f"route-link:{path}"):
        net = Network.read(files_named, method="muskingum")
        assert net.ids == ["11", "12", "13", "14"]
        assert list(net.downstream) == [1, 2, -1, 2]
    bad = _route_link(tmp_path / "bad.nc", to=(12, 99, 0, 13), length=(1000.0, -4.0, 3000.0, 1500.0))
    with pytest.raises(NetworkInputError) as caught:
        Network.read(bad, method="muskingum")
    assert "12 -> 99" in str(caught.value) and "12 (-4" in str(caught.value)


def test_channel_output_and_route_with_xarray(tmp_path):
    net = Network.read(_route_link(tmp_path / "RouteLink.nc"), method="muskingum")
    t0 = 27162060  # 2021-08-23T13:00Z
    # The second file lists the links in another order; the third is the first hour (files out of order).
    _chrtout(tmp_path / "b.CHRTOUT_DOMAIN1", t0 + 60, LINKS, [2.0, 0.0, 1.0, 4.0])
    _chrtout(tmp_path / "c.CHRTOUT_DOMAIN1", t0 + 120, [14, 13, 12, 11], [8.0, 2.0, 0.0, 4.0])
    _chrtout(tmp_path / "a.CHRTOUT_DOMAIN1", t0, LINKS, [1.0, 0.0, 0.5, 2.0])
    lateral = read_channel_output(tmp_path, net)
    assert lateral.dims == ("time", "feature_id")
    assert str(lateral.time.values[0]).startswith("2021-08-23T13:00")
    np.testing.assert_allclose(lateral.sel(feature_id=11).values, [1.0, 2.0, 4.0])
    np.testing.assert_allclose(lateral.sel(feature_id=14).values, [2.0, 4.0, 8.0])

    flow = net.route(lateral)  # the interval from the times: 60 minutes
    by_array = net.route(lateral.transpose("feature_id", "time").values, interval_minutes=60)
    assert isinstance(flow, xr.DataArray) and flow.dims == ("reach", "time")
    assert list(flow.reach.values) == net.ids
    np.testing.assert_array_equal(flow.values, by_array)
    # A Dataset gives its q_lateral; a DataArray of only some reaches leaves the others at 0.
    np.testing.assert_array_equal(net.route(lateral.to_dataset()).values, by_array)
    some = net.route(lateral.sel(feature_id=[11]))
    alone = np.zeros((4, 3))
    alone[0] = lateral.sel(feature_id=11).values
    np.testing.assert_array_equal(some.values, net.route(alone, interval_minutes=60))


def test_channel_output_faults(tmp_path):
    net = Network.read(_route_link(tmp_path / "RouteLink.nc"), method="muskingum")
    _chrtout(tmp_path / "x.CHRTOUT_DOMAIN1", 27162060, [11, 12, 13, 77], [1.0, 1.0, 1.0, 1.0])
    with pytest.raises(NetworkInputError) as caught:
        read_channel_output(tmp_path, net)
    assert "not in the network: 77" in str(caught.value) and "absent: 14" in str(caught.value)
    uneven = xr.DataArray(np.ones((3, 4)), dims=("time", "feature_id"),
                          coords={"time": np.array(["2021-08-23T13:00", "2021-08-23T14:00", "2021-08-23T16:00"],
                                                   dtype="datetime64[ns]"), "feature_id": LINKS})
    with pytest.raises(NetworkInputError, match="evenly spaced"):
        net.route(uneven)
    with pytest.raises(NetworkInputError, match="not reaches of the network"):
        net.route(uneven.assign_coords(feature_id=[11, 12, 13, 99]), interval_minutes=60)
