"""One-word commands of many people: 450 clips of 107 speakers from the
Speech Commands data set (Warden, "Speech Commands: A Dataset for
Limited-Vocabulary Speech Recognition", 2018, version 0.01; Creative
Commons Attribution 4.0), recorded on the speakers' own phones and
computers, in Kaldi's layout (`text` of upper-case words, `utt2spk` with
the data set's speaker hashes, `lexicon.txt` in ARPAbet,
`audio/SPEAKER/UTTID.ogg`).

Every speaker trains: the clips are a source of voices, and no validation
set is drawn from them (the rejection measurements decode them as chatter
against sentence grammars, which training on single words does not make
them match). A clip's units are its word's first pronunciation in the
corpus's own lexicon, stress digits dropped.

The folder is given with --corpus or $OXA_SPEECH_COMMANDS (no default: the
corpus is not a Debian package)."""

import os

from . import am_speechocean

ENV = "OXA_SPEECH_COMMANDS"


def corpus_dir(path=None):
    """The corpus folder: `path`, else $OXA_SPEECH_COMMANDS; None when
    neither names a folder holding the corpus's `text`."""
    path = path or os.environ.get(ENV)
    if path and os.path.isfile(os.path.join(path, "text")):
        return path
    return None


def clips(root):
    """[(utterance id, speaker hash, word upper case, audio path)] of every
    clip with a recording, sorted by utterance id."""
    return am_speechocean.utterances(root, speaker=lambda s: s, folder="%s")


def training_items(root):
    """(audio path, word, units, voice) of every clip, and how many were
    left out for want of a pronunciation; voices
    "real:speech-commands:SPEAKER"."""
    return am_speechocean.labelled(clips(root), am_speechocean.corpus_lexicon(root),
                                   "real:speech-commands:%s")
