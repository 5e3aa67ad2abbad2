"""The exception and the warning raised when a routine of the library reports.

A routine of the library reports through a status code that packs its routine number, a message
number and a severity, and through a message text. Severity 4 is an error: the results were not
computed and hold the undefined value, so the call raises :class:`QuorvaleError`. Severity 2 is a
warning: the results were computed, so the call issues a :class:`QuorvaleWarning` through
:func:`warnings.warn` and returns them.
"""

__all__ = ["QuorvaleError", "QuorvaleWarning", "SEVERITY_WARNING", "SEVERITY_ERROR"]

SEVERITY_WARNING = 2
SEVERITY_ERROR = 4


def _describe(routine, number, severity, message):
    head = routine or "quorvale"
    text = message or "(no message text)"
    return f"{head}: {text} (message {number}, severity {severity})"


class _Report:
    """Fields shared by the error and the warning; a single argument is taken as the message text."""

    def _set_fields(self, args, kwargs, default_severity):
        if len(args) == 1 and not kwargs:
            # warnings.warn(text, QuorvaleWarning) builds the category from the text alone.
            routine, number, severity, message = "", 0, default_severity, str(args[0])
        else:
            names = ("routine", "number", "severity", "message")
            if len(args) > len(names):
                raise TypeError(f"{type(self).__name__} takes at most 4 positional arguments")
            values = dict(zip(names, args))
            for key, value in kwargs.items():
                if key not in names and key != "status_code":
                    raise TypeError(f"{type(self).__name__} got an unexpected keyword argument {key!r}")
                if key in values:
                    raise TypeError(f"{type(self).__name__} got multiple values for argument {key!r}")
                values[key] = value
            routine = str(values.get("routine", "") or "")
            number = int(values.get("number", 0) or 0)
            severity = int(values.get("severity", default_severity))
            message = str(values.get("message", "") or "")
        #: Name of the reporting routine as the routine table spells it (e.g. ``"RouteMuskingum"``).
        self.routine = routine
        #: Message number of the routine (the routine's own numbering of what went wrong).
        self.number = number
        #: Severity of the status code: 2 a warning, 4 an error.
        self.severity = severity
        #: The message text the library wrote, trailing blanks removed.
        self.message = message
        #: The packed status code as the library returned it, when known.
        self.status_code = kwargs.get("status_code")
        return _describe(routine, number, severity, message)


class QuorvaleError(_Report, RuntimeError):
    """A routine of the library reported an error (severity 4); its results were not computed.

    Parameters
    ----------
    routine : str
        Name of the routine that reported, as the routine table spells it (``"RouteMuskingum"``).
    number : int
        The routine's message number.
    severity : int
        Severity of the status code (4 for an error).
    message : str
        The message text written by the library.
    status_code : int, optional
        The packed status code, keyword only.

    Attributes
    ----------
    routine, number, severity, message, status_code
        As given; branch on ``(routine, number)`` to tell one condition from another.
    """

    def __init__(self, *args, **kwargs):
        text = self._set_fields(args, kwargs, SEVERITY_ERROR)
        super().__init__(text)

    def __reduce__(self):
        # Keep the fields across pickling (multiprocessing and Dask workers send exceptions back).
        return (_rebuild, (type(self), self.routine, self.number, self.severity, self.message, self.status_code))


class QuorvaleWarning(_Report, UserWarning):
    """A routine of the library reported a warning (severity 2); its results were computed and returned.

    Takes the same arguments and carries the same attributes as :class:`QuorvaleError`. Turn warnings
    into errors with ``warnings.simplefilter("error", quorvale.QuorvaleWarning)``.
    """

    def __init__(self, *args, **kwargs):
        text = self._set_fields(args, kwargs, SEVERITY_WARNING)
        super().__init__(text)

    def __reduce__(self):
        return (_rebuild, (type(self), self.routine, self.number, self.severity, self.message, self.status_code))


def _rebuild(cls, routine, number, severity, message, status_code):
    return cls(routine, number, severity, message, status_code=status_code)
