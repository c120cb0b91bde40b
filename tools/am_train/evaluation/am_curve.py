"""The rejection curve: how many commands a threshold on a result's score
keeps, against how many false activations per hour of chatter it lets
through. A command is kept at threshold T when it was right with no
threshold and its score is T or more; a chatter file is a false activation
at T when it gave a result that is not empty with a score of T or more. A
result without the score is kept only with no threshold."""

# The rule's aim: at most this many false activations an hour of chatter,
# keeping at least this share of the commands right with no threshold.
MAX_PER_HOUR = 1.0
MIN_KEPT = 0.95


def curve(commands, chatter, hours, thresholds=None):
    """[(threshold, commands kept, false activations, per hour)]:
    `commands` [(right with no threshold, score or None)], `chatter`
    [(accepted, score or None)], `hours` the chatter's audio; first the row
    with no threshold (None), then one per threshold of `thresholds`
    (default: every score a right command or an accepted chatter file
    has, rising)."""
    kept = [s for ok, s in commands if ok]
    false = [s for ok, s in chatter if ok]
    if thresholds is None:
        thresholds = sorted({s for s in kept + false if s is not None})
    rows = [(None, len(kept), len(false), per_hour(len(false), hours))]
    for t in thresholds:
        k = sum(1 for s in kept if s is not None and s >= t)
        f = sum(1 for s in false if s is not None and s >= t)
        rows.append((t, k, f, per_hour(f, hours)))
    return rows


def per_hour(count, hours):
    """`count` an hour of `hours`; None without audio."""
    return count / hours if hours > 0 else None


def lowest_meeting(rows, max_per_hour=MAX_PER_HOUR, min_kept=MIN_KEPT):
    """The first row of `rows` (curve's, thresholds rising) with at most
    `max_per_hour` false activations an hour and at least `min_kept` of the
    commands right with no threshold (the first row's count) kept; None
    when no row does."""
    right = rows[0][1]
    for row in rows:
        t, kept, _, hourly = row
        if hourly is not None and hourly <= max_per_hour and kept >= min_kept * right:
            return row
    return None


def fewest_keeping(rows, min_kept=MIN_KEPT):
    """The row of `rows` (curve's, thresholds rising) with the fewest false
    activations among those keeping at least `min_kept` of the commands
    right with no threshold, the lower threshold on a tie: the rule's
    choice when no row meets the aim."""
    right = rows[0][1]
    keeping = [row for row in rows if row[1] >= min_kept * right]
    return min(keeping, key=lambda row: row[2])


def shown_thresholds(scores, steps=12):
    """About `steps` round thresholds spanning the scores' range (a step of
    1, 2 or 5 times a power of ten), for a readable table."""
    scores = [s for s in scores if s is not None]
    if not scores:
        return []
    lo, hi = min(scores), max(scores)
    step, power = 1, 1
    while (hi - lo) / step > steps:
        for m in (1, 2, 5, 10):
            step = m * power
            if (hi - lo) / step <= steps:
                break
        power *= 10
    start = (lo // step) * step
    return list(range(start, hi + 1, step))


def table(rows, chosen=None):
    """Markdown lines of the curve's rows, the chosen row marked."""
    right = rows[0][1]
    lines = ["| threshold | commands kept | of those right | false activations | per hour |",
             "| --- | --- | --- | --- | --- |"]
    for t, kept, false, hourly in rows:
        mark = " (lowest meeting the aim)" if chosen is not None and t == chosen[0] else ""
        lines.append("| %s%s | %d | %s | %d | %s |" % (
            "none" if t is None else t, mark, kept,
            "%.1f%%" % (100.0 * kept / right) if right else "-", false,
            "-" if hourly is None else "%.1f" % hourly))
    return lines
