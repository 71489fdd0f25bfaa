#pragma once

#include <QPixmap>

namespace efin {

// The two pictures of the information page, drawn here rather than shipped as files.
QPixmap DrawDocumentPicture(int size);  // an XML sheet with a check mark
QPixmap DrawBadgePicture(int size);     // a round "e-F" badge
// A plus ('+') or minus ('-') sign for the item bars' buttons.
QPixmap DrawSignIcon(char sign, int size);
// Two overlapping sheets, for "Duplicar item".
QPixmap DrawCopyIcon(int size);

}  // namespace efin
