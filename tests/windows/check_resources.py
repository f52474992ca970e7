"""The resources of tessmaren.exe, read back from its PE resource table.

    python3 -m unittest check_resources      (TESSMAREN_EXE: the program)

Checks the main thread's stack reservation (objdump's reading of the PE
header), the version block, the icon group 32512 (its six images, in order,
against icons/icon.ico) and the manifest (only the common-controls
dependency), with a small reader of the PE format written here.
"""

import os
import re
import struct
import subprocess
import unittest
import xml.etree.ElementTree as ElementTree

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


class PeResources:
    """Every resource as {type: {name: {language: bytes}}}."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        data = self.data
        if data[:2] != b"MZ":
            raise ValueError("not an MZ executable")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        machine, sections, _, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
        self.machine = machine
        optional = pe + 24
        self.magic, = struct.unpack_from("<H", data, optional)
        if self.magic != 0x20B:
            raise ValueError("not a PE32+ (64-bit) image")
        self.subsystem, = struct.unpack_from("<H", data, optional + 68)
        resource_rva, _ = struct.unpack_from("<II", data, optional + 112 + 2 * 8)
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            name, vsize, rva, raw_size, raw_pointer = struct.unpack_from("<8sIIII", data, table + 40 * i)
            self.sections.append((rva, max(vsize, raw_size), raw_pointer))
        self.base = self._offset(resource_rva) if resource_rva else None
        self.tree = self._directory(self.base, 0) if self.base is not None else {}

    def _offset(self, rva):
        for start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError("address 0x%x is in no section" % rva)

    def _name(self, entry):
        if entry & 0x80000000:
            at = self.base + (entry & 0x7FFFFFFF)
            length, = struct.unpack_from("<H", self.data, at)
            return self.data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
        return entry

    def _directory(self, at, depth):
        named, ids = struct.unpack_from("<HH", self.data, at + 12)
        out = {}
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", self.data, at + 16 + 8 * i)
            key = self._name(name)
            if target & 0x80000000:
                out[key] = self._directory(self.base + (target & 0x7FFFFFFF), depth + 1)
            else:
                rva, size, _, _ = struct.unpack_from("<IIII", self.data, self.base + target)
                start = self._offset(rva)
                out[key] = self.data[start:start + size]
        return out


def version_info(block):
    """A VS_VERSIONINFO tree: (key, value, children) with the value as bytes."""

    def node(at):
        length, value_length, kind = struct.unpack_from("<HHH", block, at)
        end = at + length
        key_at = at + 6
        key_end = key_at
        while block[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = block[key_at:key_end].decode("utf-16-le")
        cursor = (key_end + 2 + 3) & ~3
        size = value_length * 2 if kind == 1 else value_length
        value = block[cursor:cursor + size]
        cursor = (cursor + size + 3) & ~3
        children = []
        while cursor < end:
            child, child_end = node(cursor)
            children.append(child)
            cursor = (child_end + 3) & ~3
        return (key, value, children), end

    return node(0)[0]


def text_of(value):
    return value.decode("utf-16-le").rstrip("\0")


def ico_entries(path):
    with open(path, "rb") as f:
        data = f.read()
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    assert (reserved, kind) == (0, 1), "not an icon file"
    entries = []
    for i in range(count):
        width, height, colors, _, planes, bits, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        entries.append({"width": width or 256, "height": height or 256, "bits": bits,
                        "image": data[offset:offset + size]})
    return entries


class ProgramResources(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        path = os.environ.get("TESSMAREN_EXE", os.path.join(ROOT, "build-windows", "tessmaren.exe"))
        cls.path = path
        cls.pe = PeResources(path)
        cls.resources = cls.pe.tree

    def only(self, kind, name):
        self.assertIn(kind, self.resources, "no resources of type %d" % kind)
        self.assertIn(name, self.resources[kind], "no resource %r of type %d" % (name, kind))
        languages = self.resources[kind][name]
        self.assertEqual(list(languages), [0], "one language-neutral entry")
        return languages[0]

    def test_is_a_64_bit_gui_program(self):
        self.assertEqual(self.pe.machine, 0x8664)
        self.assertEqual(self.pe.subsystem, 2, "IMAGE_SUBSYSTEM_WINDOWS_GUI")

    def test_main_thread_reserves_one_mib_of_stack(self):
        dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", self.path], check=True,
                              stdout=subprocess.PIPE, text=True).stdout
        reserve = re.search(r"^SizeOfStackReserve\s+([0-9a-fA-F]+)$", dump, re.M)
        self.assertTrue(reserve, "objdump names the stack reservation")
        self.assertEqual(reserve.group(1), "0000000000100000")

    def test_version_block(self):
        self.assertEqual(list(self.resources[RT_VERSION]), [1])
        key, fixed, children = version_info(self.only(RT_VERSION, 1))
        self.assertEqual(key, "VS_VERSION_INFO")
        (signature, _, file_ms, file_ls, product_ms, product_ls, _, _, os_kind, file_type,
         _, _, _) = struct.unpack("<13I", fixed)
        self.assertEqual(signature, 0xFEEF04BD)
        self.assertEqual((file_ms >> 16, file_ms & 0xFFFF, file_ls >> 16, file_ls & 0xFFFF), (0, 1, 0, 0))
        self.assertEqual((product_ms, product_ls), (file_ms, file_ls))
        self.assertEqual(file_type, 1, "VFT_APP")
        blocks = {child[0]: child for child in children}
        self.assertEqual(set(blocks), {"StringFileInfo", "VarFileInfo"})

        tables = blocks["StringFileInfo"][2]
        self.assertEqual([t[0] for t in tables], ["000004b0"], "language neutral, code page 1200")
        strings = {entry[0]: text_of(entry[1]) for entry in tables[0][2]}
        self.assertEqual(strings, {
            "CompanyName": "tessmaren",
            "FileDescription": "Tessmaren",
            "FileVersion": "0.1.0",
            "ProductName": "Tessmaren",
            "ProductVersion": "0.1.0",
        })
        translations = blocks["VarFileInfo"][2]
        self.assertEqual([t[0] for t in translations], ["Translation"])
        self.assertEqual(struct.unpack("<HH", translations[0][1]), (0x0000, 1200))

    def test_icon_group_32512_holds_the_icon_files_images_in_order(self):
        self.assertEqual(list(self.resources[RT_GROUP_ICON]), [32512])
        group = self.only(RT_GROUP_ICON, 32512)
        reserved, kind, count = struct.unpack_from("<HHH", group, 0)
        self.assertEqual((reserved, kind), (0, 1))
        expected = ico_entries(os.path.join(ROOT, "icons", "icon.ico"))
        self.assertEqual(count, len(expected))
        sizes = []
        for i in range(count):
            width, height, _, _, planes, bits, size, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
            width, height = width or 256, height or 256
            self.assertEqual(width, height, "square")
            self.assertEqual(bits, 32)
            image = self.only(RT_ICON, icon_id)
            self.assertEqual(len(image), size)
            self.assertEqual(image, expected[i]["image"], "image %d is the icon file's" % i)
            sizes.append(width)
        self.assertEqual(sizes, [32, 16, 24, 48, 64, 256])

    def test_manifest_asks_for_common_controls_6_and_per_monitor_v2_dpi_awareness(self):
        self.assertEqual(list(self.resources[RT_MANIFEST]), [1], "exactly one manifest")
        document = ElementTree.fromstring(self.only(RT_MANIFEST, 1))
        ns = "{urn:schemas-microsoft-com:asm.v1}"
        v3 = "{urn:schemas-microsoft-com:asm.v3}"
        self.assertEqual(document.tag, ns + "assembly")
        self.assertEqual([child.tag for child in document], [ns + "dependency", v3 + "application"])
        dependent = list(document[0])
        self.assertEqual([d.tag for d in dependent], [ns + "dependentAssembly"])
        identities = list(dependent[0])
        self.assertEqual(len(identities), 1)
        self.assertEqual(identities[0].tag, ns + "assemblyIdentity")
        self.assertEqual(identities[0].attrib, {
            "type": "win32",
            "name": "Microsoft.Windows.Common-Controls",
            "version": "6.0.0.0",
            "processorArchitecture": "*",
            "publicKeyToken": "6595b64144ccf1df",
            "language": "*",
        })
        # Per-monitor v2 where the system reads dpiAwareness (Windows 10 1607 on), per monitor
        # (v1) from dpiAware where it reads only that.
        settings = list(document[1])
        self.assertEqual([s.tag for s in settings], [v3 + "windowsSettings"])
        values = {child.tag: child.text.strip() for child in settings[0]}
        self.assertEqual(values, {
            "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}dpiAware": "true/pm",
            "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}dpiAwareness":
                "PerMonitorV2, PerMonitor",
        })

if __name__ == "__main__":
    unittest.main()
