# Where the speech of each utterance OUT/uttN.wav (made by
# tests/en_model/make_inputs.cmake) begins and ends, as sox's "silence"
# effect measures it: the samples it trims as leading silence (the signal
# stays below 0.5% of full scale (-46 dBFS) for less than 20 ms at a time), and the same
# at the end of the reversed audio. Written as "BEGIN END" (samples) to
# OUT/uttN.bounds. Run with cmake -P on the build host; without sox the
# inputs' OUT/missing.txt already says so and nothing is done.
if(EXISTS ${OUT}/missing.txt)
  return()
endif()
find_program(SOX sox)
set(effect silence 1 0.02 0.5%)
foreach(n RANGE 1 100)
  set(wav ${OUT}/utt${n}.wav)
  if(NOT EXISTS ${wav})
    break()
  endif()
  set(counts "")
  foreach(trim head tail)
    if(trim STREQUAL head)
      set(args ${wav} ${OUT}/trimmed.wav ${effect})
    else()
      set(args ${wav} ${OUT}/trimmed.wav reverse ${effect} reverse)
    endif()
    execute_process(COMMAND ${SOX} -q ${args} RESULT_VARIABLE r)
    execute_process(COMMAND ${SOX} --i -s ${OUT}/trimmed.wav OUTPUT_VARIABLE samples
                    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE r2)
    if(NOT r EQUAL 0 OR NOT r2 EQUAL 0)
      file(WRITE ${OUT}/missing.txt "sox could not measure ${wav}\n")
      return()
    endif()
    list(APPEND counts ${samples})
  endforeach()
  execute_process(COMMAND ${SOX} --i -s ${wav} OUTPUT_VARIABLE total OUTPUT_STRIP_TRAILING_WHITESPACE)
  list(GET counts 0 after_head)
  list(GET counts 1 before_tail)
  math(EXPR begin "${total} - ${after_head}")
  file(WRITE ${OUT}/utt${n}.bounds "${begin} ${before_tail}\n")
endforeach()
file(REMOVE ${OUT}/trimmed.wav)
