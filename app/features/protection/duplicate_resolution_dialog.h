#pragma once

class QWidget;

namespace pos {

class AppAdaptiveDialog;
class DemoPosController;

// "Resolve online duplicate": why sync is paused and the ways out. Closes with one of these result codes; the page
// starts the chosen action after it closed.
enum DuplicateResolutionChoice {
    duplicateClosed = 0,
    duplicateSendToSupport = 1,
    duplicateContinueOffline = 2,
    duplicateLinkExisting = 3,
    duplicateMerge = 4,
    duplicateCreateNew = 5,
};

AppAdaptiveDialog* createDuplicateResolutionDialog(QWidget* parent, DemoPosController& controller);

}  // namespace pos
