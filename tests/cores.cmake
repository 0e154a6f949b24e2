# How many cores a test takes that must keep up with a real-time stream: a
# moving picture encoded live, a verdict on whether the computer keeps up, a
# toast timed to the second. ctest counts such a test as that many of its -j
# slots (all of them where it asks for more than -j), so it never starts more
# of them together than the machine holds: on two cores they run one at a
# time, on eight a few side by side.
#
# Each figure is what the test used run alone (CPU time over its time, its
# FFmpegs and the servers it starts included), rounded up, and never less than
# two: a real-time test beside another that fills a core falls behind on a
# two-core machine. A test that squeezes FFmpeg onto one core with busy loops
# counts that core as well; with each such test taking two slots or more, ctest
# never runs more of them at once than the squeeze has cores for, so none of
# them waits for another's squeeze inside its own time limit.
#
# Read by ctest after the tests' lists (CMakeLists.txt): a regular expression
# on the test's name (the FFmpeg 7 runs end in "_ffmpeg7"), then its cores.
set(vesperine_cores_table
  # FFmpeg squeezed onto one core with busy loops, beside the program and a
  # live encode: three.
  "^AppLive\\.ASlowEncoderKeepsPictureAndSoundInStep" 3
  "^AppLive\\.ADestinationIsSaidSlowToAnswerOnlyWhenFfmpegWaitsOnOne" 3
  # FFmpeg pinned to one core of its own, the program on the rest.
  "^AppLive\\.ARecordingWhoseFfmpegIsHeldStillKeepsAllItsSoundInStep" 2
  # Verdicts on whether the computer keeps up, and every picture counted.
  "^AppLive\\.ADestinationSlowToAnswerAtTheStartIsTheStartNeverAHold" 2
  "^AppLive\\.EveryPictureOfTheServiceReachesTheViewersAndTheRecordingOrIsCounted" 2
  "/AppLiveHeld\\.ADestinationThatHoldsTheStreamIsNeverBlamedOnTheComputer/" 2
  "^EncoderE2E\\.ADestinationThatDoesNotAnswerHoldsTheStreamAndTheLossIsItsOwn" 2
  # The microphone's tone in every block, live and recorded.
  "/MicToStream\\.TheToneIsInEveryBlockOfTheStreamAndTheRecording/" 2
  # The window following the microphone and the recordings within a second.
  "^WindowFollows\\.MetersRecordingsAndToastsWithNoInputAtAll" 2
  "^WindowFollows\\.AnEndedRecordingsToastsAreOnScreenWholeForTheirTimeWithNoInput" 2
)

list(LENGTH vesperine_cores_table vesperine_cores_n)
foreach(list_name IN LISTS VESPERINE_TEST_LISTS)
  foreach(test IN LISTS ${list_name})
    set(i 0)
    while(i LESS vesperine_cores_n)
      math(EXPR j "${i} + 1")
      list(GET vesperine_cores_table ${i} pattern)
      list(GET vesperine_cores_table ${j} cores)
      if(test MATCHES "${pattern}")
        set_tests_properties("${test}" PROPERTIES PROCESSORS ${cores})
        break()
      endif()
      math(EXPR i "${i} + 2")
    endwhile()
  endforeach()
endforeach()
