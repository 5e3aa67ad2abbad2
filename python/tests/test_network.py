"""quorvale.network: errors listing every bad reach, and thread counts that change nothing."""

import numpy as np
import pytest

from quorvale.network import Network, NetworkInputError


def _write(path, rows):
    path.write_text("id,downstream,length,slope,mannings_n,bottom_width,side_slope,k_hours,x\n" +
                    "".join(",".join(map(str, r)) + "\n" for r in rows))
    return path


def test_bad_network_reports_all_problems(tmp_path):
    table = _write(tmp_path / "bad.csv", [
        (1, "", 1000, 0.001, 0.04, 10, 2, 0.5, 0.2),
        (2, 9, 1000, 0.001, 0.04, 10, 2, 0.5, 0.2),     # unknown downstream
        (3, 4, 1000, 0.001, 0.04, 10, 2, 0.5, 0.2),     # 3 -> 4 -> 3
        (4, 3, 1000, 0.001, 0.04, 10, 2, 0.5, 0.2),
        (5, 1, -1, 0.001, 0.04, 10, 2, 0.5, 0.2),       # negative length
    ])
    with pytest.raises(NetworkInputError) as caught:
        Network.read(table)
    text = str(caught.value)
    for fragment in ("2 -> 9", "3 -> 4 -> 3", "length is not a positive number of metres (1): 5"):
        assert fragment in text
    assert len(caught.value.problems) == 3


def test_threads_do_not_change_a_bit(tmp_path):
    rows = [(1, "", 2000, 0.001, 0.04, 10, 2, 0.5, 0.2)]
    rows += [(i, i // 2, 1500 + 10 * i, 0.002, 0.035, 8, 1.5, 0.4, 0.2) for i in range(2, 64)]
    net = Network.read(_write(tmp_path / "tree.csv", rows))
    t = np.arange(80)
    lateral = 0.2 + np.outer(np.linspace(0.5, 2, len(net)), np.exp(-((t - 30) / 8.0) ** 2))
    one = net.route(lateral, interval_minutes=10, threads=1)
    assert one.shape == lateral.shape and np.all(np.isfinite(one))
    for threads in (3, 8):
        assert net.route(lateral, interval_minutes=10, threads=threads).tobytes() == one.tobytes()
    # Mass: the outlet carries the network's lateral volume, less what is still in the channels.
    outlet = net.ids.index("1")
    assert one[outlet].sum() == pytest.approx(lateral.sum(), rel=0.2)


def test_progress_reports_and_cancels(tmp_path):
    rows = [(1, "", 2000, 0.001, 0.04, 10, 2, 0.5, 0.2)]
    rows += [(i, i // 2, 1500, 0.002, 0.035, 8, 1.5, 0.4, 0.2) for i in range(2, 200)]
    net = Network.read(_write(tmp_path / "tree.csv", rows))
    lateral = np.full((len(net), 40), 0.5)
    shares = []
    whole = net.route(lateral, interval_minutes=10, threads=2, progress=shares.append)
    assert shares and all(0 <= s <= 1 for s in shares) and shares[-1] == 1
    assert net.route(lateral, interval_minutes=10, threads=2).tobytes() == whole.tobytes()
    from quorvale.network import NetworkCancelled
    with pytest.raises(NetworkCancelled, match="cancelled"):
        net.route(lateral, interval_minutes=10, threads=2, progress=lambda share: False)
    with pytest.raises(ZeroDivisionError):  # an exception of the callback comes back as it was
        net.route(lateral, interval_minutes=10, threads=2, progress=lambda share: 1 / 0)
