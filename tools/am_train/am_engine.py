"""The engine's example application (oxa_demo) as the validation tools run
it: a grammar of sentences in its text form, the settings of the grammar
path, and the sentence oxa_demo recognises in a recording; and the engine's
option defaults, read from the one list where they are written."""

import os
import re
import subprocess

# The engine's key list with the default of every option (C++ header).
FIELDS_HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                             "include", "w_oxa", "cfg_oxa_fields.h")


def engine_default(key, header=FIELDS_HEADER):
    """The default of the engine option `key` as a number, read from the
    row X(id, kind, key, default) of the engine's key list."""
    with open(header, encoding="utf-8") as f:
        text = f.read()
    m = re.search(r"X\(\s*\d+\s*,\s*[IBF]\s*,\s*" + re.escape(key) + r"\s*,\s*([-+0-9.eE]+)f?\s*\)",
                  text)
    if m is None:
        raise KeyError("%s: no numeric default of %s" % (header, key))
    return float(m.group(1))


def htk_sentence(lines):
    """The words of oxa_demo's first htk result, without the sentence marks
    and the grammar's optional pauses ("-")."""
    words, on = [], False
    for line in lines:
        if line.startswith("[htk #0]"):
            on = True
            continue
        if on and line.startswith("</s>"):
            break
        if on and line.strip() and line.strip() not in ("<s>", "-"):
            words.append(line.strip())
    return " ".join(words)


def engine_grammar(sentences):
    """One path from state 0 to the final state 1 for each sentence."""
    lines, state = [], 1
    for s in sentences:
        words = s.split()
        at = 0
        for i, w in enumerate(words):
            if i + 1 == len(words):
                nxt = 1
            else:
                state += 1
                nxt = state
            lines.append("%d\t%d\t%s\n" % (at, nxt, w))
            at = nxt
    return "#FSA 1.0;\n" + "".join(lines) + ";\n"


def engine_config(en_resources):
    return subprocess.run([en_resources, "--oxa-cfg", "fsa"], stdout=subprocess.PIPE,
                          check=True).stdout.decode()


def engine(demo, work, model, lexicon, grammar, wav, pad_edges=True):
    """The sentence oxa_demo recognises in `wav` with `grammar`, with the
    audio's loud edges padded with silence as scripts/recognize.sh has it
    (unless `pad_edges` is false)."""
    out = subprocess.run([demo, "-w", work, "-r", "MLP_XN:1:" + model, "-r", "WFST:2:" + lexicon,
                          "-r", "FSA:3:%s:WFST:2" % grammar, "-f", "htk"] +
                         (["--pad-edges"] if pad_edges else []) + [wav],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         check=False).stdout.decode("utf-8", "replace").splitlines()
    return htk_sentence(out)
