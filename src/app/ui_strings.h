#pragma once

#include <string>

#include "app/ui_language.h"

namespace tbr {

// Base ids of the texts the program shows.
enum TextId : int {
  kTextAboutMenu = 501,
  kTextCaption1 = 502,
  kTextCaption2 = 503,
  kTextCaption3 = 504,
  kTextProgressTitle = 505,
  kTextLicenseTitle = 506,
  kTextAboutTitle = 507,
  kTextOk = 599,
  kTextClose = 600,
  kTextCancel = 601,
  kTextAccept = 602,
  kTextDontAccept = 603,
  kTextWillBeUpdated = 604,
  kTextCurrentVersion = 605,
  kTextUpdatedVersion = 606,
  kTextStart = 607,
  kTextReady = 4000,
  kTextConnectDevice = 4001,
  kTextDontDisconnect = 4002,
  kTextNoUpdateNeeded = 4003,
  kTextUpdating = 4004,
  kTextUpdated = 4005,
  kTextUpdateFailed = 4006,
  // The desktop window's diagnostics. A device that is there but may not be opened: with
  // the command that installs the udev rule ({1}), and without one where there is none.
  kTextAccessPermission = 4100,
  kTextAccessBusy = 4101,
  kTextAccessPermissionNoCommand = 4102,
  kTextOpenHistoryFolder = 4110,    // the window's context menu entry
  kTextHistoryFolderFailed = 4111,  // its error box
  // Why an update could not start (the expandable details of its 4006 box).
  kTextStartNoProgress = 4120,
  kTextStartStillRunning = 4121,
  kTextStartNoThread = 4122,
  kTextStartNoImage = 4123,
  // Why a finished update failed: the button beside 4006, its context menu entry, and
  // the reason where nothing more is known ({1}: the ResultCode).
  kTextDetailsButton = 4130,
  kTextDetailsMenu = 4131,
  kTextFailedWithResult = 4132,
  // The system guards: the battery is too low to start; why shutdown waits (Windows).
  kTextBatteryLow = 4140,
  kTextShutdownBlockReason = 4141,
  // After a written update: waiting for the device back to check its versions; what the
  // window's failure box advises; the outcome when the versions were never checked.
  kTextVerifying = 4150,
  kTextWindowRetryAdvice = 4151,
  kTextNotVerified = 4152,
  // The window's status while more than one unit is attached.
  kTextSeveralUnits = 4180,
  kTextAlreadyRunning = 5000,
  kTextDeviceNotFound = 5001,
  kTextPackageFailed = 5002,
  // The command-line updater's own texts ({1}, {2}... stand for values it fills in).
  kTextCliComponent = 7000,
  kTextCliInstalled = 7001,
  kTextCliPackage = 7002,
  kTextCliConfirm = 7003,
  kTextCliOlder = 7004,
  kTextCliSame = 7005,
  kTextCliNeedsYes = 7006,
  kTextCliNothingWritten = 7007,
  kTextCliSignalDeferred = 7008,
  kTextCliPhaseCountdown = 7009,
  kTextCliPhaseEntering = 7010,
  kTextCliPhaseWriting = 7011,
  kTextCliPhaseSwitchingBack = 7012,
  kTextCliPhaseVerifying = 7013,
  kTextCliTimeLeft = 7014,
  kTextCliTimeElapsed = 7015,
  kTextCliMismatch = 7016,
  kTextCliNotBack = 7017,
  kTextCliVerified = 7018,
  kTextCliStatusHint = 7019,
  kTextCliStateNormal = 7020,
  kTextCliStateUpdate = 7021,
  kTextCliStateAbsent = 7022,
  kTextCliSignalBeforeUpdate = 7023,
  kTextCliSignalWhileVerifying = 7024,
  // What a result code means, in the order of ResultCode (kResultOk first), then one
  // for a code without a meaning.
  kTextCliResultFirst = 7025,
  kTextCliResultUnknown = 7039,
  // Why the device cannot be opened.
  kTextCliAccessAbsent = 7040,
  kTextCliAccessPermission = 7041,
  kTextCliAccessBusy = 7042,
  kTextCliAccessChanged = 7043,
  kTextCliAccessOther = 7044,
  kTextCliUpdateFailed = 7045,
  // What is wrong with a package, in the order of PackageProblem from kEmpty on.
  kTextCliPackageProblemFirst = 7046,
  kTextCliPackageRefused = 7054,
  kTextCliNotWholePackage = 7055,
  // --help: the text before the test rig's options, the text after them, the heading of
  // the exit status table.
  kTextCliHelp = 7056,
  kTextCliHelpTail = 7057,
  kTextCliExitStatus = 7058,
  // What each exit status means, in the order of the exit-code table.
  kTextCliExitOk = 7059,
  kTextCliExitFailed = 7060,
  kTextCliExitUsage = 7061,
  kTextCliExitNoDevice = 7062,
  kTextCliExitAlreadyRunning = 7063,
  kTextCliExitNotStarted = 7064,
  kTextCliExitInterrupted = 7065,
  kTextCliExitLowBattery = 7066,
  // Why an update failed: one whole sentence per reason ({1}... are the values).
  kTextReasonDeviceGone = 7200,
  kTextReasonDeviceGoneInBlock = 7201,
  kTextReasonWriteTimeout = 7202,
  kTextReasonWriteError = 7203,
  kTextReasonWritePermission = 7204,
  kTextReasonWriteBusy = 7205,
  kTextReasonReadError = 7206,
  kTextReasonNoAnswer = 7207,
  kTextReasonNoAnswerToBlock = 7208,
  kTextReasonDeviceStatus = 7209,
  kTextReasonBlockRefused = 7210,
  kTextReasonLastBlockResult = 7211,
  kTextReasonBadFrame = 7212,
  kTextReasonBadCode = 7213,
  kTextReasonBadLength = 7214,
  kTextReasonStepNotConfirmed = 7215,
  kTextReasonNoUpdateMode = 7216,
  kTextReasonImageRejected = 7217,
  kTextReasonNoLink = 7218,
  kTextReasonUnknown = 7219,

  // The update history (tbr5400kd-cli history, and a history that cannot be written).
  kTextCliHistoryProblem = 7400,
  kTextCliHistoryEmpty = 7401,
  kTextCliHistorySkipped = 7402,
  kTextCliHistoryHeader = 7403,
  kTextCliHistoryAttempt = 7404,
  kTextCliHistoryResult = 7405,
  kTextCliHistoryCutShort = 7406,
  kTextCliHistoryNotStarted = 7407,
  kTextCliHistoryPackage = 7408,
  kTextCliHistoryBuiltIn = 7409,
  kTextCliHistoryDevice = 7410,
  kTextCliHistoryComponent = 7411,
  kTextCliHistoryRecording = 7412,
  kTextCliHistoryUnreadable = 7413,
  kTextCliHistorySimulated = 7414,
  kTextCliPackageKindMismatch = 7420,
  // Why an outside package is refused for its signature, in the order of SignatureProblem
  // from kNoTrustedKey on ({1}: the signature file's name, or the key ID).
  kTextSignatureProblemFirst = 7421,
  // The system guards on the command line: the battery is too low ({1}: its percentage);
  // the update runs without sleep and shutdown held off ({1}: why, in English).
  kTextCliBatteryLow = 7430,
  kTextCliNoSleepBlock = 7431,
  // Why a written update is not verified: a component reads back another version ({1}:
  // kind, {2}: name, {3}: on the device, {4}: in the package); the device did not come
  // back ({1}: seconds); the program was closed while waiting.
  kTextVerifyMismatch = 7440,
  kTextVerifyNotBack = 7441,
  kTextVerifyClosed = 7442,
  // A signal during the countdown ({1}: its name); the kept recording of a failed update
  // ({1}: its path).
  kTextCliSignalInCountdown = 7443,
  kTextRecordingKept = 7444,
  // The history's line for a written update that did not verify ({1}: why, in English).
  kTextCliHistoryNotVerified = 7445,
  // Safe to run again: what exit 6 means; nothing to do, the same versions or an older
  // package on the device (each names the option that writes anyway).
  kTextCliExitNothingToDo = 7470,
  kTextCliNothingToDoSame = 7471,
  kTextCliNothingToDoOlder = 7472,
  // Several units: exit 7's text; several attached without --device ({1}: how many); no
  // unit has the --device id ({1}); a unit's serial number ({1}); no unit at all.
  kTextCliExitSeveralUnits = 7450,
  kTextCliSeveralUnits = 7451,
  kTextCliNoSuchUnit = 7452,
  kTextCliUnitSerial = 7453,
  kTextCliNoUnits = 7454,

  // Where the marker of a running updater could not be made: on Linux, and on Windows
  // ({1}: the mutex's name).
  kTextCliMarkerFailed = 7600,
  kTextCliMarkerFailedWindows = 7601,
  // Windows' own wording of texts that name Linux facilities (udev, signals, locale):
  // kTextCliAccessPermission, kTextCliExitNoDevice, kTextCliExitInterrupted,
  // kTextCliHelpTail.
  kTextCliAccessPermissionWindows = 7602,
  kTextCliExitNoDeviceWindows = 7603,
  kTextCliExitInterruptedWindows = 7604,
  kTextCliHelpTailWindows = 7605,
  kTextReasonWritePermissionWindows = 7606,
};

// The id under which a base id's text is stored for a UI language.
int LocalizedId(int baseId, UiLanguage language);

// The text of `baseId` in `language` (UTF-8); empty for an id without a text.
std::string LoadUiString(int baseId, UiLanguage language);

// "TBR-5400KD FW-Updater" in every language: texts 502, 503 and 504 joined.
std::string ProductCaption(UiLanguage language);

}  // namespace tbr
