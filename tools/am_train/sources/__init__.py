"""Sentences and speech, made into training shards of the engine's features:
the sentences (am_text), synthesised speech and its augmentation
(am_synth), recorded prompts and other recordings (am_real_data, with
am_ipa for other languages' phones), the voice activity streams
(am_vad_data), and the voiced games (games)."""
