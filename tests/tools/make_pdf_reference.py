#!/usr/bin/python3
"""Regenerates tests/data/pdf-reference/reference.json from the PDF corpus.

The reference is PyMuPDF 1.21.1 (Debian's python3-fitz): for every document, the file
names img_<page>_<n>.<ext> that page.get_images() and Document.extract_image() give, the
sha256 and size of each image, or the step at which PyMuPDF gave up.

Run with Debian's interpreter, which is the one that sees python3-fitz:
    /usr/bin/python3 tests/tools/make_pdf_reference.py [corpus/pdf folder]
"""

import hashlib
import json
import os
import sys

import fitz

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
DEFAULT_CORPUS = os.path.join(ROOT, "..", "shared", "corpus", "pdf")
OUTPUT = os.path.join(ROOT, "tests", "data", "pdf-reference", "reference.json")


def failure(images, step, reason):
    return {"result": "failure", "step": step, "reason": reason, "images": images}


def extract_document(path):
    images = []
    try:
        # filetype "pdf": the PDF handler opens it whatever the extension says (.ai).
        doc = fitz.open(path, filetype="pdf")
    except Exception as error:  # PyMuPDF raises several kinds here
        return failure(images, "open", str(error))
    try:
        if doc.is_encrypted:
            # PyMuPDF refuses to list or extract anything before authentication.
            return failure(images, "open", "document is encrypted")
        page_count = doc.page_count
        if page_count == 0:
            return {"result": "no media", "images": images}
        for pno in range(page_count):
            try:
                entries = doc.get_page_images(pno, full=True)
            except Exception as error:
                return failure(images, "page %d" % (pno + 1), str(error))
            for number, entry in enumerate(entries, start=1):
                xref = entry[0]
                try:
                    info = doc.extract_image(xref)
                except Exception as error:
                    info = None
                    reason = str(error)
                else:
                    reason = "extract_image gave nothing"
                if not info:
                    return failure(images, "img_%d_%d xref %d" % (pno + 1, number, xref), reason)
                data = info["image"]
                images.append({
                    "name": "img_%d_%d.%s" % (pno + 1, number, info["ext"]),
                    "xref": xref,
                    "size": len(data),
                    "sha256": hashlib.sha256(data).hexdigest(),
                })
        return {"result": "output folder" if images else "no media", "images": images}
    finally:
        doc.close()


def main():
    corpus = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_CORPUS
    fitz.TOOLS.mupdf_display_errors(False)
    fitz.TOOLS.mupdf_display_warnings(False)
    documents = {}
    for name in sorted(os.listdir(corpus)):
        if os.path.splitext(name)[1].lower() not in (".pdf", ".ai"):
            continue
        documents[name] = extract_document(os.path.join(corpus, name))
        print("%-40s %-14s %d" % (name, documents[name]["result"], len(documents[name]["images"])))
    reference = {
        "generator": "tests/tools/make_pdf_reference.py",
        "pymupdf": fitz.VersionBind,
        "mupdf": fitz.VersionFitz,
        "documents": documents,
    }
    os.makedirs(os.path.dirname(OUTPUT), exist_ok=True)
    with open(OUTPUT, "w", encoding="utf-8") as out:
        json.dump(reference, out, indent=1, ensure_ascii=False, sort_keys=True)
        out.write("\n")


if __name__ == "__main__":
    main()
