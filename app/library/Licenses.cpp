#include "app/library/Licenses.h"

#include "app/ui/Palette.h"

#include <QStringList>

namespace vellor::library {

namespace {

const char* const kMit[] = {
    "Permission is hereby granted, free of charge, to any person obtaining a copy of this software and associated "
    "documentation files (the \"Software\"), to deal in the Software without restriction, including without "
    "limitation the rights to use, copy, modify, merge, publish, distribute, sublicense, and/or sell copies of the "
    "Software, and to permit persons to whom the Software is furnished to do so, subject to the following "
    "conditions:",
    "The above copyright notice and this permission notice shall be included in all copies or substantial portions "
    "of the Software.",
    "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING BUT NOT LIMITED "
    "TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL "
    "THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF "
    "CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER "
    "DEALINGS IN THE SOFTWARE.",
};

const char* const kUnlicense[] = {
    "This is free and unencumbered software released into the public domain.",
    "Anyone is free to copy, modify, publish, use, compile, sell, or distribute this software, either in source code "
    "form or as a compiled binary, for any purpose, commercial or non-commercial, and by any means.",
    "In jurisdictions that recognize copyright laws, the author or authors of this software dedicate any and all "
    "copyright interest in the software to the public domain. We make this dedication for the benefit of the public "
    "at large and to the detriment of our heirs and successors. We intend this dedication to be an overt act of "
    "relinquishment in perpetuity of all present and future rights to this software under copyright law.",
    "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING BUT NOT LIMITED "
    "TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL "
    "THE AUTHORS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR "
    "OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE "
    "SOFTWARE.",
    "For more information, please refer to <https://unlicense.org>",
};

const char* const kGplNotice[] = {
    "GNU GENERAL PUBLIC LICENSE Version 2",
    "Copyright (c) Centre for Digital Music, Queen Mary University of London.",
    "qm-dsp is free software; you can redistribute it and/or modify it under the terms of the GNU General Public "
    "License as published by the Free Software Foundation; either version 2 of the License, or (at your option) any "
    "later version.",
    "qm-dsp is distributed in the hope that it will be useful, but WITHOUT ANY WARRANTY; without even the implied "
    "warranty of MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE. See the GNU General Public License for more "
    "details.",
};

// Five paragraphs: the opening condition, the three numbered clauses and the disclaimer. The
// numbers are part of the text, so reordering the strings would put the clauses out of sequence.
const char* const kBsd3[] = {
    "Redistribution and use in source and binary forms, with or without modification, are permitted provided that "
    "the following conditions are met:",
    "1. Redistributions of source code must retain the above copyright notice, this list of conditions and the "
    "following disclaimer.",
    "2. Redistributions in binary form must reproduce the above copyright notice, this list of conditions and the "
    "following disclaimer in the documentation and/or other materials provided with the distribution.",
    "3. Neither the name of the copyright holder nor the names of its contributors may be used to endorse or promote "
    "products derived from this software without specific prior written permission.",
    "THIS SOFTWARE IS PROVIDED BY THE COPYRIGHT HOLDERS AND CONTRIBUTORS \"AS IS\" AND ANY EXPRESS OR IMPLIED "
    "WARRANTIES, INCLUDING, BUT NOT LIMITED TO, THE IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS FOR A "
    "PARTICULAR PURPOSE ARE DISCLAIMED. IN NO EVENT SHALL THE COPYRIGHT HOLDER OR CONTRIBUTORS BE LIABLE FOR ANY "
    "DIRECT, INDIRECT, INCIDENTAL, SPECIAL, EXEMPLARY, OR CONSEQUENTIAL DAMAGES (INCLUDING, BUT NOT LIMITED TO, "
    "PROCUREMENT OF SUBSTITUTE GOODS OR SERVICES; LOSS OF USE, DATA, OR PROFITS; OR BUSINESS INTERRUPTION) HOWEVER "
    "CAUSED AND ON ANY THEORY OF LIABILITY, WHETHER IN CONTRACT, STRICT LIABILITY, OR TORT (INCLUDING NEGLIGENCE OR "
    "OTHERWISE) ARISING IN ANY WAY OUT OF THE USE OF THIS SOFTWARE, EVEN IF ADVISED OF THE POSSIBILITY OF SUCH "
    "DAMAGE.",
};

const char* const kApacheNotice[] = {
    "Licensed under the Apache License, Version 2.0 (the \"License\"); you may not use this file except in compliance "
    "with the License. You may obtain a copy of the License at http://www.apache.org/licenses/LICENSE-2.0",
    "Unless required by applicable law or agreed to in writing, software distributed under the License is "
    "distributed on an \"AS IS\" BASIS, WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied. See "
    "the License for the specific language governing permissions and limitations under the License.",
};

// Taking the array by reference lets the compiler deduce N, so a paragraph can be added to an
// array without updating a count. A plain pointer would not compile here, since its length is
// unknown. Each array element becomes one list item, in the same order.
template <std::size_t N>
QStringList paragraphs(const char* const (&texts)[N]) {
    QStringList out;
    for (const char* t : texts) out << QString::fromUtf8(t);
    return out;
}

// Fills one record from literals that are read as UTF-8. The type label and its colour are
// separate arguments with no check that they agree, so a new entry has to pick a colour that fits
// its label by hand.
License entry(const char* name, const char* type, ui::Rgb color, const char* description, const char* url,
              const QStringList& text) {
    License l;
    // A random id, different in each run, so it must not be saved or compared across runs. Within
    // a run it stays the same because the catalogue is built only once.
    l.id = QUuid::createUuid();
    l.name = QString::fromUtf8(name);
    l.licenseType = QString::fromUtf8(type);
    l.licenseColor = ui::toColor(color);
    l.description = QString::fromUtf8(description);
    l.url = QString::fromUtf8(url);
    // The blank line goes between paragraphs only, not after the last: five paragraphs get four
    // separators.
    l.licenseText = text.join(QStringLiteral("\n\n"));
    return l;
}

std::vector<License> build() {
    using namespace ui::palette;
    std::vector<License> all;
    all.push_back(entry("Demucs", "MIT", systemGreen,
                        "AI-powered music source separation by Meta Research. Separates songs into vocals, drums, "
                        "bass, and other stems.",
                        "https://github.com/facebookresearch/demucs",
                        QStringList{QStringLiteral("MIT License"),
                                    QStringLiteral("Copyright (c) Meta Platforms, Inc. and affiliates.")} +
                            paragraphs(kMit)));
    // The wording is written out in place because it also describes how this program uses the
    // component; if that use changes, the last paragraph has to change with it. The single line
    // break inside the third item keeps its two sentences in one block, whereas separate items are
    // set apart by a blank line.
    all.push_back(entry(
        "FFmpeg", "LGPL 2.1", systemOrange,
        "Audio/video processing framework. Used for audio format conversion and encoding.", "https://ffmpeg.org",
        QStringList{
            QStringLiteral("GNU LESSER GENERAL PUBLIC LICENSE Version 2.1"),
            QStringLiteral("This application uses FFmpeg, which is licensed under the GNU Lesser General Public "
                           "License version 2.1 (LGPL 2.1)."),
            QStringLiteral("FFmpeg is free software; you can redistribute it and/or modify it under the terms of the "
                           "GNU Lesser General Public License as published by the Free Software Foundation; either "
                           "version 2.1 of the License, or (at your option) any later version.\n"
                           "FFmpeg is distributed in the hope that it will be useful, but WITHOUT ANY WARRANTY; "
                           "without even the implied warranty of MERCHANTABILITY or FITNESS FOR A PARTICULAR "
                           "PURPOSE. See the GNU Lesser General Public License for more details."),
            QStringLiteral("The complete source code of FFmpeg is available at https://ffmpeg.org/download.html"),
            QStringLiteral("This application contains no part of FFmpeg and links none of it: it runs the ffmpeg "
                           "program installed on the system as a separate program."),
        }));
    all.push_back(entry("yt-dlp", "UNLICENSE", systemCyan,
                        "YouTube audio downloader. Used for importing songs from YouTube URLs.",
                        "https://github.com/yt-dlp/yt-dlp", paragraphs(kUnlicense)));
    all.push_back(entry("qm-dsp", "GPL 2.0+", systemPurple,
                        "Audio analysis library. Used by the built-in analyser for BPM, key and section detection.",
                        "https://github.com/c4dm/qm-dsp", paragraphs(kGplNotice)));
    // Two leading lines plus the five BSD paragraphs give seven in all.
    all.push_back(entry("PyTorch", "BSD", systemRed,
                        "Deep learning framework by Meta. Powers the Demucs stem separation AI model.",
                        "https://github.com/pytorch/pytorch",
                        QStringList{QStringLiteral("BSD 3-Clause License"),
                                    QStringLiteral("Copyright (c) 2016-present, Facebook, Inc. All rights reserved.")} +
                            paragraphs(kBsd3)));
    all.push_back(entry("PDF.js", "APACHE 2.0", systemBlue,
                        "Mozilla's PDF rendering library. Used in the companion viewer to display chord charts and "
                        "sheet music.",
                        "https://github.com/mozilla/pdfjs-dist",
                        QStringList{QStringLiteral("Apache License, Version 2.0"),
                                    QStringLiteral("Copyright 2012 Mozilla Foundation")} +
                            paragraphs(kApacheNotice)));
    // An online service and not bundled code, so the label reads API and the text gives terms of
    // use in place of a licence. The address is an ordinary paragraph of the text, apart from the
    // url field.
    all.push_back(entry("Anthropic Claude API", "API", systemYellow,
                        "AI language model by Anthropic. Used for song BPM, key, and structure lookup.",
                        "https://www.anthropic.com",
                        QStringList{QStringLiteral("The Vellor uses the Anthropic Claude API for AI-powered song "
                                                   "metadata lookup (BPM, key, time signature, and song structure)."),
                                    QStringLiteral("Usage is subject to Anthropic's Terms of Service and Acceptable "
                                                   "Use Policy."),
                                    QStringLiteral("https://www.anthropic.com/legal/commercial-terms")}));
    return all;
}

} // namespace

// The local static is initialised by the first caller, and C++ makes other threads wait until that
// is done. The reference stays valid until the statics are destroyed at program exit, so callers
// may hold it without copying the list.
const std::vector<License>& allLicenses() {
    static const std::vector<License> all = build();
    return all;
}

// Builds a new list on each call, with every record copied into a variant, so changes made to the
// result do not reach the catalogue. The ids are still the same from call to call, since they come
// from the one stored catalogue.
QVariantList LicensesModel::licenses() const {
    QVariantList out;
    for (const auto& l : allLicenses()) out.push_back(QVariant::fromValue(l));
    return out;
}

} // namespace vellor::library
