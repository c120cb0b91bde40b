"""The voiced games' dialogue: one extractor per game (am_drascula, am_sky,
am_queen) giving its clips as am_games.Clip records, and am_game_speech,
which scores them and makes them training shards (and validates on the
held-out speakers)."""
