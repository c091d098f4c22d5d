"""The distribution metadata of the moraquin package, so that pip sees it, and its wheel; the
standard library only, called by python/CMakeLists.txt.

    dist_info.py tag
        prints the wheel tag of this interpreter (cp311-cp311-linux_x86_64)
    dist_info.py installed SITE_DIR VERSION INSTALLER SUMMARY FILE...
        writes SITE_DIR/moraquin-VERSION.dist-info for the package files FILE... (paths relative to
        SITE_DIR); RECORD, which pip uninstall reads, is left out when INSTALLER is debian: dpkg
        owns those files
    dist_info.py wheel WHEEL_PATH PACKAGE_PARENT VERSION SUMMARY FILE...
        writes the wheel of the files FILE... (relative to PACKAGE_PARENT), whole or not at all
"""

import base64
import hashlib
import os
import sys
import sysconfig
import tempfile
import zipfile

NAME = "moraquin"


def wheel_tag():
    version = f"cp{sys.version_info.major}{sys.version_info.minor}"
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return f"{version}-{version}-{platform}"


def metadata(version, summary):
    return (f"Metadata-Version: 2.1\nName: {NAME}\nVersion: {version}\nSummary: {summary}\n"
            f"Requires-Python: =={sys.version_info.major}.{sys.version_info.minor}.*\n"
            "Requires-Dist: numpy\nProvides-Extra: distributed\n"
            'Requires-Dist: dask ; extra == "distributed"\nRequires-Dist: distributed ; extra == "distributed"\n')


def wheel_file():
    return f"Wheel-Version: 1.0\nGenerator: moraquin dist_info.py\nRoot-Is-Purelib: false\nTag: {wheel_tag()}\n"


def record_line(path, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{path},sha256={digest},{len(data)}\n"


def read(path):
    with open(path, "rb") as file:
        return file.read()


def installed(site, version, installer, summary, files):
    dist_info = f"{NAME}-{version}.dist-info"
    directory = os.path.join(site, dist_info)
    os.makedirs(directory, exist_ok=True)
    written = {"METADATA": metadata(version, summary), "INSTALLER": installer + "\n"}
    for name, text in written.items():
        with open(os.path.join(directory, name), "w", encoding="utf-8") as file:
            file.write(text)
    record = os.path.join(directory, "RECORD")
    if installer == "debian":
        if os.path.exists(record):
            os.remove(record)
        return
    lines = [record_line(path, read(os.path.join(site, path))) for path in files]
    lines += [record_line(f"{dist_info}/{name}", text.encode()) for name, text in written.items()]
    lines.append(f"{dist_info}/RECORD,,\n")
    with open(record, "w", encoding="utf-8") as file:
        file.writelines(lines)


def wheel(wheel_path, parent, version, summary, files):
    dist_info = f"{NAME}-{version}.dist-info"
    entries = [(path, read(os.path.join(parent, path))) for path in files]
    entries += [(f"{dist_info}/METADATA", metadata(version, summary).encode()),
                (f"{dist_info}/WHEEL", wheel_file().encode())]
    record = "".join(record_line(path, data) for path, data in entries) + f"{dist_info}/RECORD,,\n"
    entries.append((f"{dist_info}/RECORD", record.encode()))
    folder = os.path.dirname(os.path.abspath(wheel_path))
    os.makedirs(folder, exist_ok=True)
    descriptor, temporary = tempfile.mkstemp(dir=folder, prefix=".wheel-")
    try:
        with os.fdopen(descriptor, "wb") as stream, zipfile.ZipFile(stream, "w", zipfile.ZIP_DEFLATED) as archive:
            for path, data in entries:
                info = zipfile.ZipInfo(path, date_time=(1980, 1, 1, 0, 0, 0))
                executable = path.endswith(".so")
                info.external_attr = (0o100755 if executable else 0o100644) << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                archive.writestr(info, data)
        umask = os.umask(0)
        os.umask(umask)
        os.chmod(temporary, 0o666 & ~umask)
        os.replace(temporary, wheel_path)
    except BaseException:
        os.remove(temporary)
        raise


def main(arguments):
    command = arguments[0] if arguments else ""
    if command == "tag" and len(arguments) == 1:
        print(wheel_tag())
    elif command == "installed" and len(arguments) >= 6:
        installed(arguments[1], arguments[2], arguments[3], arguments[4], arguments[5:])
    elif command == "wheel" and len(arguments) >= 6:
        wheel(arguments[1], arguments[2], arguments[3], arguments[4], arguments[5:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
