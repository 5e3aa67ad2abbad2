"""The package loads a library it found by searching (install prefix, build tree) only when no other user
can have placed it there: the desktop's trust rule, written again in quorvale._trust."""

import os

import pytest

from quorvale import _library
from quorvale._trust import unsafe_to_load


@pytest.fixture
def tree(tmp_path):
    """A private folder (0700) holding lib/libquorvale.so.0."""
    tmp_path.chmod(0o700)
    lib = tmp_path / "lib"
    lib.mkdir(mode=0o755)
    (lib / "libquorvale.so.0").write_bytes(b"not a real library")
    (lib / "libquorvale.so.0").chmod(0o644)
    return tmp_path


def test_a_private_file_is_trusted_by_its_real_path(tree):
    (tree / "link.so").symlink_to(tree / "lib" / "libquorvale.so.0")
    why, real = unsafe_to_load(tree / "link.so")
    assert why is None
    assert real == os.path.realpath(tree / "lib" / "libquorvale.so.0")


@pytest.mark.parametrize(
    "target, mode, says",
    [
        ("lib", 0o777, "the folder '{lib}' can be written by every user"),
        ("lib", 0o775, "the folder '{lib}' can be written by its group"),
        ("lib/libquorvale.so.0", 0o666, "the file '{lib}/libquorvale.so.0' can be written by every user"),
        ("lib/libquorvale.so.0", 0o664, "can be written by its group"),
    ],
)
def test_what_others_can_write_is_refused(tree, target, mode, says):
    (tree / target).chmod(mode)
    why, real = unsafe_to_load(tree / "lib" / "libquorvale.so.0")
    assert real is None
    assert says.format(lib=os.path.realpath(tree / "lib")) in why


def test_a_sticky_folder_open_to_all_passes_on_to_its_entry(tree):
    (tree / "lib").chmod(0o1777)
    assert unsafe_to_load(tree / "lib" / "libquorvale.so.0")[0] is None


def test_a_link_into_a_folder_anyone_can_write_is_refused(tree):
    open_folder = tree / "open"
    open_folder.mkdir()
    open_folder.chmod(0o777)
    (open_folder / "lib.so").write_bytes(b"x")
    (tree / "lib" / "planted.so").symlink_to(open_folder / "lib.so")
    why, _ = unsafe_to_load(tree / "lib" / "planted.so")
    assert "can be written by every user" in why


def test_a_missing_file_is_refused():
    why, real = unsafe_to_load("/nonexistent/libquorvale.so.0")
    assert real is None and "does not exist" in why


@pytest.mark.skipif(os.geteuid() != 0, reason="giving a file to another user needs root")
def test_a_file_of_another_user_is_refused(tree):
    os.chown(tree / "lib" / "libquorvale.so.0", 65534, 65534)
    why, _ = unsafe_to_load(tree / "lib" / "libquorvale.so.0")
    assert "belongs to another user" in why


def test_the_build_tree_fallback_passes_over_an_untrusted_library(tree, monkeypatch):
    monkeypatch.delenv("QUORVALE_LIBRARY", raising=False)
    monkeypatch.setattr(_library, "_installed_libdirs", lambda: [])
    monkeypatch.setattr(_library, "_build_libdirs", lambda: [tree / "lib"])
    refused = []
    assert _library._library_path(_library._CORE, refused) == os.path.realpath(tree / "lib" / "libquorvale.so.0")
    (tree / "lib").chmod(0o777)
    refused = []
    assert _library._library_path(_library._CORE, refused) is None
    assert len(refused) == 1 and "can be written by every user" in refused[0]
