"""The English models' training tools, run as modules of this package from
tools/ (python3 -m am_train.sources.am_synth ...; scripts/train_model.sh,
scripts/train_vad.sh and scripts/measure_rejection.sh set PYTHONPATH).

The stages live in sub-packages (README.md): common (the phone set and the
dictionary, the engine's defaults, normalisation and demo runs), sources
(sentences and speech: synthesis, recordings, the voiced games, voice
activity streams, made into training shards), training (the networks and
their export) and evaluation (validation through the engine, rejection,
the recipe record); native/ holds the C++ helpers the stages run."""
