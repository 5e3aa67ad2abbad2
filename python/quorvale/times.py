"""Times as every file and option of the toolkit writes them (model/README.md, "Times").

``YYYY-MM-DD``, then optionally ``T`` (``t`` or one blank) and ``HH:MM``, ``:SS``, a fraction ``.ddd``
(kept to the millisecond), then optionally ``Z`` or an offset ``+HH:MM``, ``+HHMM`` or ``+HH`` (or ``-``),
which is taken off to give UTC. A time without an offset is UTC. The date is checked against the
calendar: 2021-02-30 and 24:00 are refused.
"""

import re

import numpy as np

__all__ = ["parse_time"]

_GRAMMAR = re.compile(r"(\d{4})-(\d{2})-(\d{2})"
                      r"(?:[Tt ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?"
                      r"(?:([Zz])|([+-])(\d{2})(?::?(\d{2}))?)?)?")
_DAYS = (31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31)


def _days_in_month(year, month):
    leap = (year % 4 == 0 and year % 100 != 0) or year % 400 == 0
    return 29 if month == 2 and leap else _DAYS[month - 1]


def parse_time(text):
    """The instant ``text`` names, as a :class:`numpy.datetime64` in milliseconds (UTC).

    Raises ``ValueError`` naming the text when it is not a time of the grammar above.
    """
    match = _GRAMMAR.fullmatch(str(text))
    bad = ValueError(f"'{text}' is not a time YYYY-MM-DDTHH:MM[:SS] (UTC, or with Z or an offset +HH:MM)")
    if match is None:
        raise bad
    year, month, day = (int(g) for g in match.group(1, 2, 3))
    hour, minute, second = (int(g or 0) for g in match.group(4, 5, 6))
    millis = int((match.group(7) or "0")[:3].ljust(3, "0"))
    if not 1 <= month <= 12 or not 1 <= day <= _days_in_month(year, month):
        raise bad
    if hour > 23 or minute > 59 or second > 59:
        raise bad
    offset = 0
    if match.group(9):
        oh, om = int(match.group(10)), int(match.group(11) or 0)
        if oh > 23 or om > 59:
            raise bad
        offset = (oh * 60 + om) * (-1 if match.group(9) == "-" else 1)
    value = np.datetime64(f"{year:04d}-{month:02d}-{day:02d}", "ms")
    return value + np.timedelta64(((hour * 60 + minute - offset) * 60 + second) * 1000 + millis, "ms")
