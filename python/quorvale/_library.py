"""Finding and loading the shared libraries the package calls.

``core_library()`` loads libquorvale (the routines), ``model_library()`` loads libquorvale-model (the
model layer's C API). Each is looked for, in this order:

1. the environment variable naming the library file itself: ``QUORVALE_LIBRARY`` for libquorvale,
   ``QUORVALE_MODEL_LIBRARY`` for libquorvale-model (for the model library, the folder of
   ``QUORVALE_LIBRARY`` is tried next, so that one variable is enough for a build or an install);
2. the library folder of the prefix the package was installed with (recorded at install time in
   ``quorvale/_install.py``, or the prefix the package itself lives under);
3. the build tree the package is imported from: ``QUORVALE_BUILD_DIR`` when set, otherwise
   ``build/release`` and then the other build trees under ``build/`` of the checkout that holds
   this folder (sanitizer builds are passed over: they cannot be loaded into a plain interpreter);
4. the dynamic loader's own search path (``LD_LIBRARY_PATH``, ``/etc/ld.so.conf``).

A library found in 2 or 3 is loaded only when it passes the desktop's trust rule (``quorvale._trust``:
the file and every folder above it belong to root or to you and no one else can write them); one that
does not is passed over, and the error lists why. The real path that was checked is the one loaded.

Each library is loaded once per process; every thread shares it (the routines keep no state).
"""

import ctypes
import os
import sys
import threading
from pathlib import Path

from ._trust import unsafe_to_load

__all__ = ["core_library", "model_library", "core_library_path", "model_library_path", "LibraryNotFoundError"]

_CORE = ("QUORVALE_LIBRARY", "libquorvale.so", "libquorvale.so.0")
_MODEL = ("QUORVALE_MODEL_LIBRARY", "libquorvale-model.so", "libquorvale-model.so.0")

_lock = threading.Lock()
_loaded = {}


class LibraryNotFoundError(OSError):
    """The shared library could not be found or loaded; the message lists every place tried."""


def _installed_libdirs():
    dirs = []
    try:
        from . import _install  # written by the install step; absent in a source checkout
    except ImportError:
        _install = None
    if _install is not None:
        dirs.append(Path(_install.LIBDIR))
    # The prefix the package lives under: <prefix>/lib/python3/dist-packages/quorvale or
    # <prefix>/lib/python3.X/site-packages/quorvale.
    here = Path(__file__).resolve().parent
    for parent in here.parents:
        if parent.name in ("site-packages", "dist-packages"):
            prefix = parent.parent.parent.parent
            dirs += [prefix / "lib", prefix / "lib64"]
            multiarch = getattr(sys.implementation, "_multiarch", None)
            if multiarch:
                dirs.append(prefix / "lib" / multiarch)
            break
    return dirs


def _is_sanitizer_build(build_dir):
    cache = build_dir / "CMakeCache.txt"
    try:
        text = cache.read_text(errors="replace")
    except OSError:
        return False
    return "QUORVALE_SANITIZE:BOOL=ON" in text or "QUORVALE_FUZZ:BOOL=ON" in text


def _build_libdirs():
    explicit = os.environ.get("QUORVALE_BUILD_DIR")
    if explicit:
        return [Path(explicit) / "lib"]
    checkout = Path(__file__).resolve().parent.parent.parent
    build = checkout / "build"
    if not (checkout / "include" / "quorvale" / "quorvale.h").is_file() or not build.is_dir():
        return []
    trees = [build / "release"]
    trees += sorted(p for p in build.iterdir() if p.is_dir() and p.name != "release")
    return [t / "lib" for t in trees if (t / "lib").is_dir() and not _is_sanitizer_build(t)]


def _candidates(kind):
    variable, linker_name, soname = kind
    places = []
    given = os.environ.get(variable)
    if given:
        # A library named explicitly is the only one taken: falling back silently would hide a typo.
        return [Path(given)], True
    if kind is _MODEL and os.environ.get(_CORE[0]):
        places.append(Path(os.environ[_CORE[0]]).parent / soname)
    for d in _installed_libdirs() + _build_libdirs():
        places += [d / soname, d / linker_name]
    return places, False


def _library_path(kind, refused=None):
    places, explicit = _candidates(kind)
    for place in places:
        if not place.is_file():
            continue
        if explicit:
            return str(place)
        # Found by searching: loaded only when no other user can have put it there.
        why, real = unsafe_to_load(place)
        if why is None:
            return real
        if refused is not None:
            refused.append(f"{place} (not loaded: {why})")
    if explicit:
        raise LibraryNotFoundError(
            f"{kind[0]} names {places[0]}, which is not a file; set it to the path of {kind[2]} "
            f"or unset it to search the install prefix and the build tree")
    return None


def _load(kind):
    with _lock:
        if kind[0] in _loaded:
            return _loaded[kind[0]]
        refused = []
        path = _library_path(kind, refused)
        tried = refused + [str(p) for p in _candidates(kind)[0] if not any(r.startswith(f"{p} ") for r in refused)]
        if path is None:
            # Last resort: the loader's own search path (an install into /usr/local with ldconfig run).
            try:
                library = ctypes.CDLL(kind[2])
            except OSError:
                raise LibraryNotFoundError(
                    f"cannot find {kind[2]}; looked in: {', '.join(tried) or '(nowhere)'} and the dynamic "
                    f"loader's path. Set {kind[0]} to the library file, or QUORVALE_BUILD_DIR to a build "
                    f"tree, or install with `cmake --install <build> --prefix <prefix>`") from None
        else:
            try:
                library = ctypes.CDLL(path)
            except OSError as exc:
                raise LibraryNotFoundError(f"cannot load {path}: {exc}") from None
        _loaded[kind[0]] = library
        return library


def core_library():
    """The loaded libquorvale (a :class:`ctypes.CDLL`), found as the module documentation says."""
    return _load(_CORE)


def model_library():
    """The loaded libquorvale-model (a :class:`ctypes.CDLL`), found as the module documentation says."""
    return _load(_MODEL)


def core_library_path():
    """Path of the libquorvale that :func:`core_library` loads (or has loaded)."""
    return _loaded_path(_CORE)


def model_library_path():
    """Path of the libquorvale-model that :func:`model_library` loads (or has loaded)."""
    return _loaded_path(_MODEL)


def _loaded_path(kind):
    library = _load(kind)
    return library._name
