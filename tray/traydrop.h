#ifndef QV_TARVIK_TRAYDROP_H
#define QV_TARVIK_TRAYDROP_H

class QDropEvent;

// What a drop on the tray's zone turns into, through the shared client widgets.
namespace traydrop {

// The notice that the feature needs a connection, modal.
void showFeatureUnavailable();
// The destination-folder dialog, which sends the uploads for the folder chosen.
void chooseFolderAndUpload(QDropEvent* event);
// The shared drop handler with the tray as origin and the daemon's choice of folder.
void upload(QDropEvent* event);

} // namespace traydrop

#endif
