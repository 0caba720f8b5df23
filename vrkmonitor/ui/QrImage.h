#pragma once
// QR code pictures for login and payment URLs.
#include <QImage>
#include <string>

// Encodes text (level H, 8-bit, case-sensitive, smallest version that fits) into a picture with a
// 4-module quiet margin and 3 x 3 pixels per module, so it is (width + 8) * 3 pixels square.
// Dark modules are black, light ones and the margin grey 200, both at alpha 200.
// Empty text or an encoding failure leaves the image as it was and gives false.
bool createQrImage(QImage& image, const std::string& text);
