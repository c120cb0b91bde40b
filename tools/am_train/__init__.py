"""The English models' training tools, run as modules of this package from
tools/ (python3 -m am_train.am_synth ...; scripts/train_model.sh,
scripts/train_vad.sh and scripts/measure_rejection.sh set PYTHONPATH)."""
