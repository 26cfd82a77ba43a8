/*
 * Decodes pictures linked into the program into Qt icons and pixmaps. ResourceBytes wraps the
 * linked data, and each call of MainIcon or DonationButtonPixmap decodes it anew. QPixmap needs
 * the GUI application object to exist first.
 */
#include "ui/program_images.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include "platform/resource.h"

namespace quorvel {

namespace {

QByteArray ResourceBytes(const char* name) {
  const auto bytes = platform::LoadResource(name);
  // The resource lives for the whole program, so no copy is needed.
  return QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

QIcon MainIcon() {
  QByteArray bytes = ResourceBytes("MAINICON");
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "ico");
  QIcon icon;
  for (int i = 0; i < reader.imageCount(); ++i) {
    if (!reader.jumpToImage(i)) break;
    // An image that cannot be decoded is skipped, while a failed jump ends the loop; sizes already
    // added stay in the icon.
    const QImage image = reader.read();
    if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}

QPixmap MainIconPixmap(int size) { return MainIcon().pixmap(size, size); }

QPixmap DonationButtonPixmap() {
  QPixmap pixmap;
  pixmap.loadFromData(ResourceBytes("DONATEBUTTON"), "PNG");
  return pixmap;
}

}  // namespace quorvel
