"""Shared record for the voiced-game speech sources (am_drascula, am_sky,
am_queen): one clip of game dialogue with the words it says."""

import collections

# game: the game's short name ("drascula", "sky", "queen").
# clip: a stable id of the clip within all games ("drascula:D12").
# speaker: a stable id of the voice ("drascula:hero", "drascula:D").
# text: the English words as the game writes them, formatting removed;
#   None when the clip has no text.
# audio: zero-argument callable returning (float32 samples in [-1, 1],
#   sample rate in Hz); reads the audio only when called.
Clip = collections.namedtuple("Clip", ["game", "clip", "speaker", "text", "audio"])
