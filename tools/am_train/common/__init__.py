"""What every stage shares: the phone set and the pronunciation dictionary
(am_lexicon), and the engine as the tools see it (am_engine: its option
defaults, its feature normalisation, its example application's runs)."""
