#!/usr/bin/env python3
"""Checks and draws a routed run of the Lower Colorado network (National Water Model files).

    lower_colorado.py check DATA FLOWS.nc SUMMARY.gpkg [--method muskingum] [--exact]
    lower_colorado.py plot DATA FLOWS.nc SUMMARY.gpkg OUT.png

check: the water balance from the files themselves (lateral inflow of the CHRTOUT files, held over the
hour that ends at each file's time, as route-network takes it by default), and a comparison row for every
gauged link. With --exact (Muskingum only) each link's balance is checked on its own: the storage of a
Muskingum reach is K (x I + (1 - x) O), and its change over a step is the trapezoid of inflow minus
outflow; a lake's storage is its area times the depth above the orifice, the depth found from the outflow
by the weir and orifice equations.
"""
import argparse
import glob
import os
import sqlite3
import sys

import numpy as np
import netCDF4

G = 9.80665


def text(var):
    return [s.strip() for s in netCDF4.chartostring(var[:])]


def read_route_link(data):
    with netCDF4.Dataset(os.path.join(data, "domain", "RouteLink.nc")) as r:
        r.set_auto_mask(False)
        return {
            "link": r["link"][:].astype(np.int64),
            "to": r["to"][:].astype(np.int64),
            "musk": r["MusK"][:].astype(float),
            "musx": r["MusX"][:].astype(float),
            "lat": r["lat"][:].astype(float),
            "lon": r["lon"][:].astype(float),
            "gages": text(r["gages"]),
            "waterbody": r["NHDWaterbodyComID"][:].astype(np.int64),
        }


def read_flows(path):
    with netCDF4.Dataset(path) as d:
        ids = np.array([int(s) for s in d["reach_id"][:]])
        origin = d["time"].units.split(" since ")[1].strip().replace(" ", "T")
        return ids, d["flow"][:].astype(float), d["time"][:].astype(float), np.datetime64(origin)


def lateral_on_axis(data, links, steps):
    """q_lateral of every link (rows in `links` order) at the routing ordinates: ordinate k >= 1 holds
    the k-th file (the hour ending then), ordinate 0 the first file."""
    files = sorted(glob.glob(os.path.join(data, "channel_forcing", "*CHRTOUT*")))
    where = {l: i for i, l in enumerate(links)}
    lat = np.zeros((len(links), len(files)))
    for k, f in enumerate(files):
        with netCDF4.Dataset(f) as d:
            q = np.ma.filled(d["q_lateral"][:].astype(float), 0.0)
            rows = [where[i] for i in d["feature_id"][:]]
            lat[rows, k] = q
    assert steps == len(files) + 1, (steps, len(files))
    return np.concatenate([lat[:, :1], lat], axis=1)


def lakes(data, rl):
    ids = set(int(w) for w in rl["waterbody"] if w > 0)
    with netCDF4.Dataset(os.path.join(data, "domain", "LAKEPARM.nc")) as p:
        lid = p["lake_id"][:]
        out = {}
        for k in np.nonzero(np.isin(lid, list(ids)))[0]:
            out[int(lid[k])] = {v: float(p[v][k]) for v in
                                ("LkArea", "LkMxE", "WeirE", "WeirC", "WeirL", "OrificeE", "OrificeC", "OrificeA")}
        return out


def lake_outflow(p, h):
    q = 0.0
    if h > p["WeirE"]:
        q += p["WeirC"] * p["WeirL"] * (h - p["WeirE"]) ** 1.5
    if h > p["OrificeE"]:
        q += p["OrificeC"] * p["OrificeA"] * np.sqrt(2 * G * (h - p["OrificeE"]))
    return q


def lake_storage_from_outflow(p, q, step=0.01):
    """Storage at outflow q on the lake's storage-outflow table as route-network builds it (rows every
    `step` m from the orifice to a metre above the maximum elevation, the weir crest a row; linear between
    rows), so that a lake's balance can be checked to round-off."""
    top = max(p["LkMxE"], p["OrificeE"]) + 1.0
    h = p["OrificeE"] + step * np.arange(int(np.ceil((top - p["OrificeE"]) / step)) + 1)
    h = np.minimum(h, top)
    if p["OrificeE"] < p["WeirE"] < top:
        h = np.append(h, p["WeirE"])
    h = np.unique(h)
    outflow = np.array([lake_outflow(p, x) for x in h])
    assert q <= outflow[-1], "outflow above the table's fine rows"
    return float(np.interp(q, outflow, p["LkArea"] * 1e6 * (h - p["OrificeE"])))


def trapezoid(series, dt):
    return float(np.sum(0.5 * (series[..., 1:] + series[..., :-1]), axis=-1).sum() * dt) if series.size else 0.0


def check(a):
    rl = read_route_link(a.data)
    ids, flow, minutes, _ = read_flows(a.flows)
    assert np.array_equal(ids, rl["link"]), "the output's reaches are not the route-link file's links"
    dt = (minutes[1] - minutes[0]) * 60.0
    steps = flow.shape[1]
    lat = lateral_on_axis(a.data, rl["link"], steps)
    index = {l: i for i, l in enumerate(rl["link"])}
    upstream_sum = np.zeros_like(flow)
    for i, t in enumerate(rl["to"]):
        if t != 0:
            upstream_sum[index[t]] += flow[i]
    inflow = upstream_sum + lat
    lake_params = lakes(a.data, rl)
    outlet = {}
    for i, w in enumerate(rl["waterbody"]):
        t = rl["to"][i]
        if w > 0 and (t == 0 or rl["waterbody"][index[t]] != w):
            outlet[i] = int(w)
    in_lake = rl["waterbody"] > 0

    # Whole network: lateral in, outlets out, storage change of lakes (and, for --exact, of channels).
    outlets = [i for i, t in enumerate(rl["to"]) if t == 0]
    volume_in = trapezoid(lat, dt)
    volume_out = trapezoid(flow[outlets], dt)
    lake_change = 0.0
    for i, w in outlet.items():
        p = lake_params[w]
        lake_change += lake_storage_from_outflow(p, flow[i, -1]) - lake_storage_from_outflow(p, flow[i, 0])
    channel = ~in_lake
    k = rl["musk"][:, None]
    x = rl["musx"][:, None]
    storage = k * (x * inflow + (1 - x) * flow)
    channel_change = float((storage[channel, -1] - storage[channel, 0]).sum())
    residual = volume_in - volume_out - lake_change
    print(f"water balance ({a.method}): lateral in {volume_in:.6g} m3, out at the outlet {volume_out:.6g} m3, "
          f"lake storage change {lake_change:.6g} m3, in - out - lakes = {residual:.6g} m3 "
          f"({100 * residual / volume_in:.3f} % of the inflow)")
    if a.exact:
        # Every channel link on its own, at every step.
        change = np.diff(storage[channel], axis=1)
        net = 0.5 * dt * ((inflow[channel, 1:] + inflow[channel, :-1]) - (flow[channel, 1:] + flow[channel, :-1]))
        worst = float(np.max(np.abs(change - net)) / max(1.0, float(np.max(np.abs(storage)))))
        print(f"  per link (Muskingum storage K(xI + (1-x)O)): worst step error {worst:.2e} of the largest storage; "
              f"channel storage change {channel_change:.6g} m3")
        assert worst < 1e-9, worst
        # Lake links upstream of an outlet pass their water on unchanged.
        passing = [i for i in np.nonzero(in_lake)[0] if i not in outlet]
        assert np.allclose(flow[passing], inflow[passing], rtol=1e-12, atol=1e-12)
        total = residual - channel_change
        print(f"  whole network with channel storage: {total:.3g} m3 ({100 * total / volume_in:.2e} % of the inflow)")
        assert abs(total) < 1e-9 * volume_in, total
    else:
        # Muskingum-Cunge channel storage is not in the output: the residual is bounded by the Muskingum
        # storage change of the same flows (a reach's storage is about its travel time times its flow).
        assert abs(residual) < 0.05 * volume_in + abs(channel_change) * 2, residual
    # Every gauged link has a comparison row.
    gauged = {(g, str(l)) for g, l in zip(rl["gages"], rl["link"]) if g}
    with sqlite3.connect(a.summary) as db:
        rows = set(db.execute("SELECT station_id, link_id FROM gauge_comparison").fetchall())
        compared = db.execute("SELECT COUNT(*) FROM gauge_comparison WHERE observations > 0").fetchone()[0]
    # The summary's lines join each link's midpoint to its downstream link's (decoded from the GeoPackage
    # binary: 8-byte header, then WKB LineString of two points).
    with sqlite3.connect(a.summary) as db:
        lines = db.execute("SELECT reach_id, downstream_id, geom FROM network_summary").fetchall()
    where = {str(l): i for i, l in enumerate(rl["link"])}
    for rid, down, geom in lines:
        if down is None:
            assert geom is None, rid
            continue
        xy = np.frombuffer(geom[8 + 9:], dtype="<f8")
        i, j = where[rid], where[down]
        assert np.allclose(xy, [rl["lon"][i], rl["lat"][i], rl["lon"][j], rl["lat"][j]]), rid
    missing = {g for g in gauged if g not in rows}
    assert not missing, f"gauged links without a comparison: {sorted(missing)[:10]}"
    print(f"gauges: {len(rows)} gauged links compared, {compared} of them with observations in the period")


def plot(a):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib.collections import LineCollection

    rl = read_route_link(a.data)
    ids, flow, minutes, origin = read_flows(a.flows)
    index = {l: i for i, l in enumerate(rl["link"])}
    peak = flow.max(axis=1)
    segments, values = [], []
    for i, t in enumerate(rl["to"]):
        if t != 0:
            j = index[t]
            segments.append([(rl["lon"][i], rl["lat"][i]), (rl["lon"][j], rl["lat"][j])])
            values.append(peak[i])
    with sqlite3.connect(a.summary) as db:
        gauges = db.execute("SELECT station_id, link_id, observations, nse, peak_observed FROM gauge_comparison "
                            "ORDER BY peak_observed DESC").fetchall()
    observed = read_observations(a.data, [g[0] for g in gauges], minutes, origin)
    fig = plt.figure(figsize=(13, 7.5))
    ax = fig.add_axes([0.04, 0.08, 0.50, 0.86])
    values = np.array(values)
    lc = LineCollection(segments, array=np.log10(np.maximum(values, 1e-3)), cmap="viridis",
                        linewidths=0.4 + 2.0 * (values / values.max()) ** 0.5)
    ax.add_collection(lc)
    ax.autoscale()
    ax.set_aspect(1.0 / np.cos(np.radians(np.nanmean(rl["lat"]))))
    cb = fig.colorbar(lc, ax=ax, shrink=0.6, pad=0.01)
    cb.set_label("log10 peak routed flow (m³/s)")
    glon = [rl["lon"][index[int(g[1])]] for g in gauges]
    glat = [rl["lat"][index[int(g[1])]] for g in gauges]
    ax.scatter(glon, glat, marker="^", s=22, facecolor="none", edgecolor="crimson", linewidths=0.8,
               label="USGS gauges (route-link gages)")
    chosen = [g for g in gauges if g[2] and g[2] > 3][:3]
    for n, g in enumerate(chosen):
        i = index[int(g[1])]
        ax.annotate(str(n + 1), (rl["lon"][i], rl["lat"][i]), xytext=(4, 4), textcoords="offset points",
                    color="crimson", fontsize=10, weight="bold")
    ax.legend(loc="lower right", fontsize=8)
    ax.set_title("Lower Colorado, Texas: 11,248 links, 30 lakes, 28 h (2021-08-23 12:00 to 08-24 16:00 UTC)",
                 fontsize=9)
    ax.set_xlabel("longitude")
    ax.set_ylabel("latitude")
    hours = minutes / 60.0
    for n, g in enumerate(chosen):
        h = fig.add_axes([0.62, 0.70 - n * 0.30, 0.36, 0.23])
        i = index[int(g[1])]
        h.plot(hours, flow[i], color="tab:blue", label="routed")
        obs = observed[g[0]]
        h.plot(hours, obs, "o", color="crimson", ms=3, label="observed (quality > 0)")
        nse = "-" if g[3] is None else f"{g[3]:.2f}"
        h.set_title(f"{n + 1}: gauge {g[0]}, link {g[1]} (NSE {nse})", fontsize=9)
        h.set_ylabel("m³/s", fontsize=8)
        h.tick_params(labelsize=7)
        if n == 0:
            h.legend(fontsize=7)
        if n == len(chosen) - 1:
            h.set_xlabel("hours after 2021-08-23 12:00 UTC", fontsize=8)
    fig.savefig(a.out, dpi=110)
    print(f"drawn: {a.out}")


def read_observations(data, stations, minutes, start):
    """Observed discharge at the routing ordinates (NaN where none, or quality 0)."""
    out = {s: np.full(len(minutes), np.nan) for s in stations}
    for f in sorted(glob.glob(os.path.join(data, "usgs_TimeSlice", "*.ncdf"))):
        with netCDF4.Dataset(f) as d:
            ids = text(d["stationId"])
            times = text(d["time"])
            q = np.ma.filled(d["discharge"][:].astype(float), np.nan)
            quality = d["discharge_quality"][:]
        for s, t, v, good in zip(ids, times, q, quality):
            if s in out and good > 0:
                m = (np.datetime64(t.replace("_", "T")) - start) / np.timedelta64(1, "m")
                k = np.nonzero(minutes == m)[0]
                if len(k):
                    out[s][k[0]] = v
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="command", required=True)
    c = sub.add_parser("check")
    p = sub.add_parser("plot")
    for s in (c, p):
        s.add_argument("data")
        s.add_argument("flows")
        s.add_argument("summary")
    c.add_argument("--method", default="muskingum")
    c.add_argument("--exact", action="store_true")
    p.add_argument("out")
    a = ap.parse_args()
    (check if a.command == "check" else plot)(a)


if __name__ == "__main__":
    sys.exit(main())
