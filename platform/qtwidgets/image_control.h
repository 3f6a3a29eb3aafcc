// The drawing control of an Image field: a 160 x 100 canvas whose pixels are exchanged with the stored
// one-bit picture. The bit packing itself is the engine's (image_bits.h); these helpers only move
// pixels between a Qt image or label and that form.
#pragma once

#include <QImage>
#include <cstdint>

class QLabel;

// A white 160 x 100 canvas, the drawing surface of an Image control.
QImage NewImageCanvas();
// What the control shows of a picture: its top left part on a new canvas.
QImage FitToControl(const QImage& picture);
// Reads the control's 160 x 100 pixels into an Image value (2,001 bytes): a pixel whose colour value
// (0x00BBGGRR) is at most 0x7FFFFF is ink. A canvas of another size is read where the two overlap,
// the rest counting as paper. The frame alone that DrawImageField shows for an empty value reads back
// as an empty value.
void ImageFromControl(const QImage& canvas, uint8_t* value);
void ImageFromControl(const QLabel& control, uint8_t* value);
// Draws an Image value into the control: an empty value (byte 0 = 0) gives a white rectangle framed in
// black; otherwise every ink pixel is set black and pixels without ink are left as they were.
void DrawImageField(QImage* canvas, const uint8_t* value);
void DrawImageField(QLabel* control, const uint8_t* value);
