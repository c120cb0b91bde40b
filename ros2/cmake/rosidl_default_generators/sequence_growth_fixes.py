"""Fixes the growth step of T__Sequence__copy in the C message functions
written by rosidl_generator_c, so that a failed allocation is reported as
false and leaves a sequence that can be finalised.

The step grows the destination's buffer with the allocator's reallocate,
stores the new buffer at once, and runs T__init on the new elements. Two
things go wrong when an allocation inside that init fails:
- the new elements hold whatever the memory held; T__init finalises the
  element it failed on, and the string finaliser stops the process on a
  garbage size. The new elements are now zero-filled first, as every other
  element of the library starts;
- the step rolls back the new elements and keeps the old capacity. A
  destination that had no buffer is then left with a buffer and capacity 0,
  which T__Sequence__fini stops the process for. Such a destination now gets
  its buffer released and stays empty.

Usage: sequence_growth_fixes.py FUNCTIONS_C...
"""
import re
import sys

GROWN = '    output->data = data;\n'
ZERO_FILL = (
    '    // New elements start zero-filled, like every element the library makes.\n'
    '    memset(\n'
    '      &output->data[output->capacity], 0,\n'
    '      (input->size - output->capacity) * sizeof(output->data[0]));\n')
ROLLBACK = re.compile(
    r'(        for \(; i-- > output->capacity; \) \{\n'
    r'          \w+__fini\(&output->data\[i\]\);\n'
    r'        \}\n)'
    r'(        return false;\n)')
RELEASE = (
    '        if (output->capacity == 0) {\n'
    '          // It had no buffer before: it keeps none.\n'
    '          allocator.deallocate(output->data, allocator.state);\n'
    '          output->data = NULL;\n'
    '        }\n')


def patch(path):
    with open(path, 'r', encoding='utf-8') as f:
        text = f.read()
    if ZERO_FILL in text:
        return
    grown = text.count(GROWN)
    text = text.replace(GROWN, GROWN + ZERO_FILL)
    text, rollbacks = ROLLBACK.subn(lambda m: m.group(1) + RELEASE + m.group(2), text)
    if grown == 0 or rollbacks != grown:
        sys.exit('%s: sequence growth not as expected (%d grows, %d roll-backs)'
                 % (path, grown, rollbacks))
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


def main(paths):
    for path in paths:
        patch(path)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
