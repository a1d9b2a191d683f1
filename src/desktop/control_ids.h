#pragma once

// Control ids of the dialog templates in res/ui (their "controlId" property), by dialog.
// FindControl looks a control up by these.
namespace tbr {

// Every template.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

// Main dialog (template 200).
inline constexpr int kIdHeadline = 1000;
inline constexpr int kIdStatusLine = 1004;
inline constexpr int kIdStart = 1005;
inline constexpr int kIdCancelClose = 1006;  // Cancel, "Close" once an update has ended
inline constexpr int kIdInstalledVersionTemplate = 1009;
inline constexpr int kIdPackageVersionTemplate = 1010;
inline constexpr int kIdCurrentVersionCaption = 1019;
inline constexpr int kIdUpdatedVersionCaption = 1020;
inline constexpr int kIdKindLabel = 1021;  // never shown
// Not in the template: "Details..." left of Start, shown after a failed update.
inline constexpr int kIdFailureDetails = 1022;
// The label rows made from 1009 and 1010: four ids, then two labels without one.
inline constexpr int kInstalledVersionLabelIds[6] = {1011, 1012, 1015, 1017, 0, 0};
inline constexpr int kPackageVersionLabelIds[6] = {1013, 1014, 1016, 1018, 0, 0};

// License dialog (template 201).
inline constexpr int kIdLicenseText = 1001;
inline constexpr int kIdAccept = 1002;
inline constexpr int kIdDecline = 1003;

// Progress dialog (template 202).
inline constexpr int kIdProgressWarning = 1004;
inline constexpr int kIdProgressBar = 1007;

// About dialog (template 100).
inline constexpr int kIdAboutIcon = 1008;
inline constexpr int kIdAboutProductLine = 1015;

}  // namespace tbr
