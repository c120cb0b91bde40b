"""Training and export: the acoustic model (am_train, with am_context's
context-dependent units) and the voice activity network (am_vad_train)."""
