#pragma once
// Pictures of painted views, saved into the build folder beside the test
// binary for a person to look at.

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QString>

inline QString Shot(const QImage& image, const QString& name) {
  const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(name);
  image.save(path);
  return path;
}
