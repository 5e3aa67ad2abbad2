"""Shared set-up of the package's tests.

The tests import the package from this checkout (python/ is put first on the path) and call the
library that ``quorvale._library`` finds: under CTest that is the library of the build being tested
(``QUORVALE_LIBRARY`` and ``QUORVALE_MODEL_LIBRARY`` name its files); run by hand, set them, or
``QUORVALE_BUILD_DIR``, or let the package take ``build/release`` of this checkout.
"""

import os
import sys
from pathlib import Path

import pytest

PACKAGE_ROOT = Path(__file__).resolve().parent.parent
CHECKOUT = PACKAGE_ROOT.parent
if str(PACKAGE_ROOT) not in sys.path:
    sys.path.insert(0, str(PACKAGE_ROOT))


@pytest.fixture(scope="session")
def header_text():
    return (CHECKOUT / "include" / "quorvale" / "quorvale.h").read_text()


@pytest.fixture(scope="session")
def sanitized():
    """True when the library under test is the AddressSanitizer build (slow: long cases are shortened)."""
    return os.environ.get("QUORVALE_SANITIZED") == "1"
