"""Checks fortran/quorvale.f90 against include/quorvale/quorvale.h: one interface per exported routine,
bound to its C name, with the header's arguments in order, each of the matching kind and passing.

Usage: check_interfaces.py <quorvale.h> <quorvale.f90>
"""

import re
import sys

C_KINDS = {"int32_t": "integer(c_int32_t)", "double": "real(c_double)", "float": "real(c_float)",
           "char": "character(kind=c_char)"}


def header_routines(path):
    text = re.sub(r"/\*.*?\*/", "", open(path).read(), flags=re.S)
    routines = {}
    for m in re.finditer(r"QUORVALE_API void QUORVALE_CALL (\w+)\s*\((.*?)\);", text, re.S):
        params = [] if m.group(2).strip() == "void" else [p.strip() for p in m.group(2).split(",")]
        routines[m.group(1)] = [(p.split()[-1].lstrip("*"), re.search(r"(int32_t|double|float|char)", p).group(1),
                                 "*" in p, p.startswith("const")) for p in params]
    return routines


def fortran_routines(path):
    text = open(path).read().replace("&\n", " ")
    routines = {}
    for m in re.finditer(r"subroutine (\w+)\(([^)]*)\)\s+bind\(C, name=\"(\w+)\"\)(.*?)end subroutine \1", text, re.S):
        names = [a.strip() for a in m.group(2).split(",") if a.strip()]
        decls = {}
        for d in re.finditer(r"^\s*(integer\(c_int32_t\)|real\(c_double\)|real\(c_float\)|character\(kind=c_char\))"
                             r"((?:, [a-z(*)]+)*) :: (\w+)$", m.group(4), re.M):
            decls[d.group(3)] = (d.group(1), d.group(2))
        routines[m.group(3)] = (m.group(1), names, decls)
    return routines


def main(header, module):
    problems = []
    c, f = header_routines(header), fortran_routines(module)
    if sorted(c) != sorted(f):
        problems.append(f"routines differ: only in the header {sorted(set(c) - set(f))}, "
                        f"only in the module {sorted(set(f) - set(c))}")
    for name, params in c.items():
        if name not in f:
            continue
        fname, names, decls = f[name]
        if names != [p[0] for p in params]:
            problems.append(f"{name}: arguments {names}, the header has {[p[0] for p in params]}")
            continue
        for pname, kind, pointer, const in params:
            decl = decls.get(pname)
            if decl is None:
                problems.append(f"{name}: {pname} is not declared")
                continue
            ftype, attrs = decl
            if ftype != C_KINDS[kind]:
                problems.append(f"{name}: {pname} is {ftype}, the header's is {kind}")
            if pointer == ("value" in attrs):
                problems.append(f"{name}: {pname} must be passed {'by reference' if pointer else 'by value'}")
            if pointer and ("intent(in)" in attrs) != const:
                problems.append(f"{name}: {pname} intent does not follow the header's const")
    for p in problems:
        print(p)
    print(f"{len(c)} routines in the header, {len(f)} interfaces in the module, {len(problems)} problems")
    return 1 if problems or not c else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:3]))
