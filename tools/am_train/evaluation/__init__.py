"""Evaluation and reports: grammar sentence accuracy on held-out voices
(am_validate), real recordings beside PocketSphinx (am_real_speech), the
rejection threshold's measurement (am_reject) and the recipe record
(am_report)."""
