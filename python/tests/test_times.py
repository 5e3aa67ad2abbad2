"""The package's time grammar (the same as the command line's) and the lateral inflow CSV reader."""

import numpy as np
import pytest

from quorvale.network import NetworkInputError, read_lateral_csv
from quorvale.times import parse_time

T2000 = np.datetime64("2000-01-01T00:00:00", "ms")


@pytest.mark.parametrize("text, expected", [
    ("2000-01-01", T2000),
    ("2000-01-01T00:00:00Z", T2000),
    ("2000-01-01 06:30", T2000 + np.timedelta64(390, "m")),
    ("2000-02-29T00:00", T2000 + np.timedelta64(59, "D")),          # 2000: leap by the 400-year rule
    ("2000-01-01T00:00:01.25", T2000 + np.timedelta64(1250, "ms")),
    ("2000-01-01T02:00:00+02:00", T2000),                           # offsets are taken off
    ("1999-12-31T19:00-05:00", T2000),
    ("2000-01-01T05:30+0530", T2000),
])
def test_accepted_times(text, expected):
    assert parse_time(text) == expected


@pytest.mark.parametrize("text", ["2021-02-29", "2021-02-30", "1900-02-29", "2021-04-31", "2021-13-01",
                                  "2021-1-5", "2021-01-01T24:00", "2021-01-01T12:60", "2021-01-01T12:00:60",
                                  "2021-01-01T12:00+24:00", "01/02/2021", "", "2021-01-01T12:00Z "])
def test_refused_times(text):
    with pytest.raises(ValueError, match="is not a time"):
        parse_time(text)


class _Net:
    ids = ["a", "b"]

    def __len__(self):
        return 2


def test_lateral_csv(tmp_path):
    path = tmp_path / "lat.csv"
    path.write_text("\ufefftime,reach,value\n2024-01-01T00:00,a,1.5\n2024-01-01T00:05Z,a,2\n"
                    "2024-01-01T00:10,a,9\n2024-01-01T00:00,zz,7\n", encoding="utf-8")
    out = read_lateral_csv(path, _Net(), start="2024-01-01T00:00", steps=2, interval_minutes=5)
    # Reach b is not named and gets none; the 00:10 row lies off the two-step axis.
    assert out.tolist() == [[1.5, 2.0], [0.0, 0.0]]


@pytest.mark.parametrize("value", ["0x1p4", "inf", "nan", "1,5"])
def test_lateral_csv_numbers_are_decimal(tmp_path, value):
    path = tmp_path / "lat.csv"
    path.write_text(f'time,reach,value\n2024-01-01T00:00,a,"{value}"\n', encoding="utf-8")
    with pytest.raises(NetworkInputError, match="line 2, field value"):
        read_lateral_csv(path, _Net(), start=np.datetime64("2024-01-01T00:00"), steps=1, interval_minutes=5)


def test_lateral_csv_gap_names_reach_and_time(tmp_path):
    path = tmp_path / "lat.csv"
    path.write_text("time,reach,value\n2024-01-01T00:00,b,1\n", encoding="utf-8")
    with pytest.raises(NetworkInputError, match="reach b has no lateral inflow at 2024-01-01T00:05:00Z"):
        read_lateral_csv(path, _Net(), start="2024-01-01T00:00", steps=2, interval_minutes=5)
