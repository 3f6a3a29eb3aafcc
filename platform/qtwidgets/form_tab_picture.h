// The picture of a Tab item of a designed form, shared by the desktop's designed-form window and the
// forms designer: the tab's background, its caption centred in font code 0, and a black outline on the
// three sides away from its page (North: left, top, right; South: left, bottom, right; East: top, right,
// bottom; West: top, left, bottom). A tab that is not the active one (activeTab 0) is closed toward its
// page as well; the two outer corners of the pointing side take the background colour.
#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QString>

class QPainter;

namespace corvalin {

struct FormItem;

QPixmap FormTabPicture(const FormItem& item, const QString& caption, float scale, const QColor& background,
                       const QColor& textColour);

// The face of a Picture Button whose picture is missing (no file named, or one that cannot be read), the
// one look of such a button in the desktop's designed-form window, the forms designer and the handheld:
// a light grey square of 32 x 32 pixels with a grey outline and both diagonals, so that the button is
// seen and can be clicked. It stands where the picture would (top left, or the button's size when the
// item scales its picture to fit).
QImage MissingPictureFace();

// The look of an Image item (its 160 x 100 picture, the paper) in the same three programs: the paper is
// white where the picture has no ink, and a one-pixel black line runs round it just outside; the paper
// lies beneath the form's other controls, so that an item designed over it stays whole and usable.
// Draws the line round `paper`.
void PaintImageItemFrame(QPainter& painter, const QRect& paper);

}  // namespace corvalin
