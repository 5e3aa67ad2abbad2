"""The storm-event example of python/README.md, run as it stands, and checked against what it shows."""

import os
import re
import warnings

import numpy as np
import pytest

from conftest import PACKAGE_ROOT

pytest.importorskip("matplotlib")


def example_code():
    text = (PACKAGE_ROOT / "README.md").read_text()
    section = text.split("## A storm event, step by step", 1)[1]
    return re.search(r"```python\n(.*?)```", section, re.S).group(1)


def test_storm_event_example(tmp_path, monkeypatch, capsys):
    monkeypatch.chdir(tmp_path)
    scope = {}
    with warnings.catch_warnings():
        # The example is meant to run clean: a warning of the library would be a fault of the example.
        import quorvale
        warnings.simplefilter("error", quorvale.QuorvaleWarning)
        exec(compile(example_code(), "python/README.md", "exec"), scope)

    rain, loss, runoff, flow, routed = (scope[k] for k in ("rain", "loss", "runoff", "flow", "routed"))
    cn, ia = scope["cn"], scope["ia"]
    # The curve-number excess of a whole storm depends only on its total depth.
    s = (25400.0 - 254.0 * cn) / cn
    total = rain.sum()
    pervious = (total - ia) ** 2 / ((total - ia) + s)
    assert loss.excess.sum() == pytest.approx(0.10 * total + 0.90 * pervious, rel=1e-9)
    # A unit hydrograph of 1 mm turns every millimetre of excess into a millimetre of runoff.
    assert scope["depth"] == pytest.approx(loss.excess.sum(), rel=1e-6)
    # The reach stores and releases: the volume through it is kept, the peak is lower and later.
    assert routed.sum() == pytest.approx(flow.sum(), rel=1e-3)
    assert routed.max() < flow.max() and np.argmax(routed) > np.argmax(flow)
    png = tmp_path / "storm_event.png"
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n" and os.path.getsize(png) > 10_000
    assert "peak" in capsys.readouterr().out
