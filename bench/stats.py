"""Small statistics for the bench: median, spread, percentiles, ratios."""


def percentile(values, fraction):
    """The value at that fraction of the sorted values (nearest rank)."""
    ordered = sorted(values)
    if not ordered:
        return None
    rank = max(0, min(len(ordered) - 1, int(round(fraction * len(ordered) + 0.5)) - 1))
    return ordered[rank]


def stepped_percentile(values, fraction, step):
    """The percentile of times read off a clock that moves in steps.

    Each reading is a whole number of steps: a call of true length d reads as
    one of the two neighbouring multiples of the step, the nearer one more
    often, so a reading k·step stands for the interval of one step around it.
    The percentile is interpolated within the interval where the cumulative
    count reaches it (the usual percentile of grouped data), instead of
    landing on the step grid as the nearest-rank value does."""
    if not values:
        return None
    if not step or step <= 0:
        return percentile(values, fraction)
    counts = {}
    for v in values:
        k = round(v / step)
        counts[k] = counts.get(k, 0) + 1
    wanted = fraction * len(values)
    below = 0
    for k in sorted(counts):
        f = counts[k]
        if below + f >= wanted:
            return (k - 0.5) * step + (wanted - below) / f * step
        below += f
    return max(counts) * step


def median(values):
    ordered = sorted(values)
    if not ordered:
        return None
    mid = len(ordered) // 2
    return ordered[mid] if len(ordered) % 2 else (ordered[mid - 1] + ordered[mid]) / 2


def summary(values):
    """{median, min, max, n} of a list of numbers (None values left out)."""
    values = [v for v in values if v is not None]
    if not values:
        return {"median": None, "min": None, "max": None, "n": 0}
    return {"median": median(values), "min": min(values), "max": max(values), "n": len(values)}


def ratio(a, b):
    if a is None or b in (None, 0):
        return None
    return a / b
