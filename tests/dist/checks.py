"""The report of the release checks (check_docs.py, check_notices.py): "ok - <name>", or
"FAIL - <name>" and its problems; failures() counts the checks that failed."""

_failures = 0


def report(name, problems):
    global _failures
    if problems:
        _failures += 1
        print(f"FAIL - {name}")
        for problem in problems:
            print(f"    {problem}")
    else:
        print(f"ok - {name}")


def failures():
    return _failures
