"""The README's pictures are made by our own offscreen run: the script still draws all four."""

import os
import subprocess
import sys

from qgis.PyQt.QtGui import QImage

from conftest import BUILD, ROOT


def test_screenshot_script_draws_every_picture(tmp_path):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", QGIS_CUSTOM_CONFIG_PATH=str(tmp_path / "config"))
    done = subprocess.run([sys.executable, str(ROOT / "qgis" / "render_screenshots.py"), "--build", str(BUILD),
                           "--out", str(tmp_path)], env=env, capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stdout + done.stderr
    for name in ("qgis-toolbox.png", "qgis-muskingum-dialog.png", "qgis-muskingum.png", "qgis-network.png"):
        image = QImage(str(tmp_path / name))
        assert not image.isNull() and image.width() > 300, name
        # A picture with something drawn on it has many colours, not one blank background.
        colours = {image.pixel(x, y) for x in range(0, image.width(), 7) for y in range(0, image.height(), 7)}
        assert len(colours) > 20, (name, len(colours))
