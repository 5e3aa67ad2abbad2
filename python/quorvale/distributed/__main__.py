"""``python3 -m quorvale.distributed``: what ``quorvale route-network --scheduler`` runs."""

import argparse
import sys

import numpy as np


def _minutes(text):
    units = {"": 1, "m": 1, "min": 1, "minutes": 1, "h": 60, "hour": 60, "hours": 60, "d": 1440, "day": 1440,
             "days": 1440}
    number = text.rstrip("abcdefghijklmnopqrstuvwxyz")
    try:
        minutes = float(number) * units[text[len(number):]]
    except (KeyError, ValueError):
        raise argparse.ArgumentTypeError(f"'{text}' is not a whole number of minutes (15, 15min, 1h, 1d)")
    if minutes < 1 or minutes != int(minutes):
        raise argparse.ArgumentTypeError(f"'{text}' is not a whole number of minutes (15, 15min, 1h, 1d)")
    return int(minutes)


def main(argv=None):
    p = argparse.ArgumentParser(prog="quorvale route-network --scheduler",
                                description="Route a river network on a Dask cluster (see docs/network-routing.md).")
    p.add_argument("NETWORK")
    p.add_argument("--layer")
    p.add_argument("--columns")
    p.add_argument("--lateral", required=True,
                   help="lateral inflow, CF netCDF (time x reach, m3 s-1) or CSV (time,reach,value), readable by "
                        "every worker at this path: each worker reads it itself")
    p.add_argument("--lateral-variable")
    p.add_argument("--start", required=True)
    p.add_argument("--end", required=True)
    p.add_argument("--interval", required=True, type=_minutes, help="minutes (15), or 15min, 1h, 1d")
    p.add_argument("--method", default="muskingum-cunge")
    p.add_argument("--output", required=True)
    p.add_argument("--scheduler", required=True, help="tcp://HOST:8786")
    p.add_argument("--parts", type=int, default=0)
    p.add_argument("--chunk-steps", type=int, default=0)
    p.add_argument("--threads", type=int, default=0, help="ignored: each task routes on one thread")
    p.add_argument("--profile-points", type=int, default=5)
    p.add_argument("--summary")
    p.add_argument("--summary-layer")
    p.add_argument("--quiet", "-q", action="store_true")
    p.add_argument("--json", action="store_true")
    p.add_argument("--connect-timeout", type=float, default=10.0, help=argparse.SUPPRESS)
    a = p.parse_args(argv)
    from distributed import Client

    from ..network import Network, NetworkInputError, read_lateral
    from . import route_network

    start, end = np.datetime64(a.start.rstrip("Zz"), "s"), np.datetime64(a.end.rstrip("Zz"), "s")
    steps = int((end - start) / np.timedelta64(a.interval * 60, "s")) + 1
    try:
        network = Network.read(a.NETWORK, layer=a.layer, columns=a.columns, method=a.method)
        # Checked here, read by the workers: a bad file is reported before the cluster is asked.
        read_lateral(a.lateral, network, start=start, steps=min(steps, 2), interval_minutes=a.interval,
                     variable=a.lateral_variable)
    except NetworkInputError as e:
        print("route-network: nothing was routed:\n  " + "\n  ".join(e.problems), file=sys.stderr)
        return 1
    try:
        client = Client(a.scheduler, timeout=a.connect_timeout)
    except (OSError, TimeoutError) as e:
        print(f"route-network: cannot reach the Dask scheduler at {a.scheduler} ({type(e).__name__}); start "
              f"dask-scheduler there or correct --scheduler", file=sys.stderr)
        return 1
    with client:
        report = route_network(a.NETWORK, a.lateral, client=client, output=a.output, start=start,
                               interval_minutes=a.interval, layer=a.layer, columns=a.columns, method=a.method,
                               parts=a.parts or None, chunk_steps=a.chunk_steps, steps=steps,
                               lateral_variable=a.lateral_variable, summary=a.summary,
                               summary_layer=a.summary_layer)
    if a.json:
        import json
        print(json.dumps(report))
    elif not a.quiet:
        print(f"route-network: {len(network)} reaches in {report['parts']} subnetworks, "
              f"{report['seconds']:.2f} s; flows in {a.output}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
