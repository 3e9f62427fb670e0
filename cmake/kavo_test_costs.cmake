# Run by CTest in every folder with registered tests, after the folder's tests are known.
# The tests that run longest, with their usual seconds in the sanitized tree at 8 jobs on an
# 8-core machine: CTest starts the costliest first, so that no long test starts late and
# stretches the end of a parallel run. After a run CTest keeps its own timings (in
# Testing/Temporary), which then take over; a fresh clone has none, and CI runs on one.
# A name that is not a test of the including folder is passed over.
set(_kavo_test_costs
    WorkshopWend45Download.AnInterruptedDownloadFailsAndItsRepeatLands 150
    WorkshopDemo.PrintsTheModulesTheReadsAndTheChangedCalibrationsValue 88
    WorkshopHostRoad.HemlarDownloadsTheWend45CalibrationIntoTheModule 67
    WorkshopDemo.ADamagedCalibrationFileStopsItWithTheComponentsError 34
    TransferWend2038Bus.AWend45ApplicationTakesAWend38CalibrationThroughItsBootLoader 49
    OlmstaveSetupPage.BasicThenAdvancedSetupWriteTheInterfaceInChromium 43
    TransferWend45Bus.AModeTwoDownloadOfTheModulesFiles 43
    TransferCalibrationBus.FindECMTakesTheMatchingModule 41
    CaldataStructure.TwoThreadsReadMembersAndLayOutTheirStructure 33
    WorkshopDetection.FindsAllThreeModulesAndReadsTheirParametersByName 30
    TransferWend2038Bus.AWend38DownloadWalksTheModuleThroughItsBootLoaderAndBack 28
    CaldataEntityThreads.TwoThreadsWalkReadAndReleaseTheChildrenOfOneEntity 25
    TransferCalibrationBus.TheReadersReadTheModulesNumbers 25
    TransferWend2038Bus.WithDetectionAWend38DownloadFindsItsModuleAgainAndTakesItsProduct 25
    OlmstaveStatusPage.SelfTestAndReportFileInChromium 24
    OlmstaveStatusPages.FirstPhaseOverFiftySecondsGivesTheRunUpWithoutAReport 22
    TransferServiceFamiliesBus.Wend20And38DownloadsGoThroughTheBootLoaderByTheNewProtocol 22
    EcmsimBusThreads.DetectionFindsTwoModulesAndTheirNumbers 21
    UiPage.WindowsBoxesSheetAndFileDialogInChromium 21
    FerrowPage.AddsANetworkInterfaceAndWritesItOnOk 20
    WorkshopOlmstavePage.StatusInfoShowsTheInterfaceAfterTheSelfTest 20
    OlmstaveCorePage.RunsOnceOpensTheSheetAndEndsOnCancelInChromium 19
    TransferServiceBus.AWend45DownloadThroughTheServiceByProgId 18
    WorkshopHostRoad.GorvinDetectsEachBusAndReadsItsModulesParametersByToken 18
    HemlarEndToEnd.AWend45CalibrationLandsInTheModule 17
    WorkshopFerrowPage.ListsTheInterfacePluggedOnTheUsbDriver 17
    DetectionIdentificationJ1939.TheCriteriaKeepTheModulesWhoseProductTheyName 16
    KavoserverPage.ShowsTheUnitsASerialNumberAndTheEndInChromium 16
    TillenPage.AssignsAUnitAndSavesInChromium 16
    TransferServiceJ1708Bus.EachFamilysDownloadLeavesItsModuleRunningTheImage 16
    TransferWend2038Bus.AnUploadRunsOnlyFromTheApplication 16
    VornEndToEnd.InterimRepliesRestartTheWait 15
    VornModuleThreads.TwoSessionsAtOnce 15
    CommlibSecuredDevice.DestroyingTheModuleClosesTheSessionAndTheDevice 14
    DetectionJ1939Vorn.AllKeepsTheModuleThatReportsXX 13
    GorvinCoreHost.AnItemReadWrittenAndReadBackThroughTheModule 13
    TransferCalibrationBus.FindECMWithoutAMatchingModuleRaises 13
    TransferServiceBusCancel.ACancelOnceTheModuleHasTheFirstBlockEndsTheDownload 13
    TransferWend2038Bus.WithoutTheSessionsElementsTheSwitchIsRefusedBeforeAnyTraffic 13
    CommlibSecuredDevice.TheHarnessInstanceIsReadByItsParameterIdentifier 12
    LibraryExportsTest.LibrariesExportTheirNamesAndAnswerWithoutInterface 12
    DownloadWend45Run.ACalibrationEndToEnd 11
    DetectionJ1939Presence.ECMIdentificationFollowsTheDetectionModeOfTheCriteria 11
    DownloadCommunicatorServers.AnOpenDeviceIsKeptAndAClosedOneOpenedAndBothTakeThePassword 11
    EcmsimWend45BootLoaderBus.DetectionIdentifiesTheBootLoaderAndReadsItsNumbers 11
    EcmsimWend45Bus.DetectionFindsItsProductAndNumbers 11
    FerrowAdd.BluetoothInterfaceIsAskedForItsIdentity 11
    VornEndToEnd.AsynchronousReadWaitsForTheFinalReplyOnlyForData 11
    WorkshopGenerator.WritesTheSameFolderOnEveryRun 11
    DetectionJ1939Tesk.SilenceGetsThreeComponentIdentificationRequests 10
    DetectionPhaseThreads.TwoDevicesOnTwoThreadsGetTheirPhases 10
    DownloadCommunicatorSecured.AModuleWithoutADataServerRaisesToTheCalibrator 10
    DownloadCommunicatorSecured.TheChangeLockIsTakenAndAType135SessionEndsWithTwoOperations 10
    DownloadCommunicatorServers.AConnectThatFailsGives11WithItsStep 10
    DownloadCommunicatorServers.TwoServersShareOneTreeAndTheModuleTypeSetsTheDestinationLevel 10
    TransferServiceFamiliesBus.EachFamilysCalibrationIsUploadedIntoAFile 10
    CaldataArray.TwoThreadsReadElementsAndPlaceThem 9
    DetectionJ1708.AModuleThatDoesNotAnswerOrARequestNotSentFailTheDetection 9
    DownloadCommunicatorBus.MemoryRequestsReadByNameAndWriteByAddress 9
    EcmsimRestrictedAccessBus.RestrictedRequestsPassOnlyWithTheRightResponse 9
    EcmsimWend38Bus.AfterItsBootLoaderItRunsItsApplicationAtAValidProgram 9
    EcmsimWend38Bus.DetectionFindsItsProductAndNumbersWithoutTheSecuredSession 9
    EcmsimWend45Files.TheConfigurationFileRunsTheModulesOperationsByName 9
    TransferSollamBus.TheFactoryAndTheEngineReadWhereTheModuleRuns 9
    DownloadWend45SameTypeRun.WritesBackWhatItKeptAndAFailedRunKeepsItsList 8
    ProbeOnEmulator.RefusedRequestGivesSeven 8
    VornTransport.ConnectionIdsRunOutAtOneHundredTwentyEight 8
)
# The workshop demo runs on the real clock, as a user runs it: its simulated modules answer in
# real time, and on a machine loaded far past its cores the library's time-outs run out on
# answers still to come. Each of its rows counts for half the processors, so that the tests
# running beside it leave it room.
set(_kavo_real_clock_rows
    WorkshopDemo.PrintsTheModulesTheReadsAndTheChangedCalibrationsValue
    WorkshopDemo.ADamagedTokenFileStopsItWithTheLibrarysError
    WorkshopDemo.ADamagedCalibrationFileStopsItWithTheComponentsError)
foreach(_kavo_test IN LISTS _kavo_real_clock_rows)
    set_tests_properties(${_kavo_test} PROPERTIES PROCESSORS 4)
endforeach()
unset(_kavo_real_clock_rows)

# The interrupted download moves its calibration twice through the sanitized stack: about 150 s
# on an idle machine, and past CTest's 300 s while still moving when the longest rows all run
# at the start of a parallel run. A hang still ends it.
set_tests_properties(WorkshopWend45Download.AnInterruptedDownloadFailsAndItsRepeatLands
                     PROPERTIES TIMEOUT 600)

while(_kavo_test_costs)
    list(POP_FRONT _kavo_test_costs _kavo_test _kavo_cost)
    set_tests_properties(${_kavo_test} PROPERTIES COST ${_kavo_cost})
endwhile()
unset(_kavo_test)
unset(_kavo_cost)
