"""The package's version: the library's, whose one source is the QUORVALE_VERSION_* macros of quorvale.h."""

import re
from pathlib import Path


def _from_header(header):
    text = header.read_text()
    parts = [re.search(rf"^#define QUORVALE_VERSION_{p} (\d+)$", text, re.M) for p in ("MAJOR", "MINOR", "PATCH")]
    if not all(parts):
        raise RuntimeError(f"{header} lacks the QUORVALE_VERSION_MAJOR/MINOR/PATCH macros")
    return ".".join(m.group(1) for m in parts)


def _find_version():
    try:
        from ._install import VERSION  # written when the package is installed
        return VERSION
    except ImportError:
        pass
    header = Path(__file__).resolve().parent.parent.parent / "include" / "quorvale" / "quorvale.h"
    if header.is_file():
        return _from_header(header)
    from importlib import metadata
    return metadata.version("quorvale")


__version__ = _find_version()
