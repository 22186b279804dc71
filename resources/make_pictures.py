#!/usr/bin/env python3
"""Draws Vellox's pictures as SVG files and writes the Qt resource file.

Every picture is named after the resource number the program asks for
(icon102.svg, bitmap23003.svg, ...). Run it after changing a drawing:
    python3 resources/make_pictures.py
The generated files are committed, so a build does not need Python.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "pictures")


def svg(width, height, body):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
            f'viewBox="0 0 {width} {height}">\n{body}</svg>\n')


def shield(fill, mark, size=32):
    """The program's sign: a shield with an eye, scaled to `size`."""
    s = size / 32.0
    return (f'<g transform="scale({s})">'
            '<path d="M16 2 L28 6 L27 18 C26 24 21 28 16 30 C11 28 6 24 5 18 L4 6 Z" '
            f'fill="{fill}" stroke="#102040" stroke-width="1.5"/>'
            '<ellipse cx="16" cy="15" rx="8" ry="5" fill="white" stroke="#102040"/>'
            f'<circle cx="16" cy="15" r="3" fill="{mark}"/>'
            '</g>\n')


def alert_frame(radius):
    """An attack frame: the red shield with a warning ring of growing size."""
    return (shield("#d02020", "#600000") +
            f'<circle cx="16" cy="16" r="{radius}" fill="none" stroke="#ffd000" stroke-width="2.5"/>\n')


def light(colour):
    return ('<rect x="1" y="1" width="14" height="14" rx="3" fill="#303030"/>'
            f'<circle cx="8" cy="8" r="5" fill="{colour}" stroke="white" stroke-width="0.8"/>\n')


# The eleven 16x16 toolbar pictures, in strip order.
def tool_clear():
    return ('<rect x="3" y="2" width="10" height="12" fill="white" stroke="#333"/>'
            '<path d="M4 12 L12 4" stroke="#c02020" stroke-width="2"/>')


def tool_resolve(crossed=False):
    body = ('<circle cx="8" cy="8" r="6" fill="#60a0e0" stroke="#204070"/>'
            '<path d="M2 8 H14 M8 2 C5 5 5 11 8 14 M8 2 C11 5 11 11 8 14" stroke="#204070" '
            'fill="none"/>')
    return body + (CROSS if crossed else "")


def tool_connected(crossed=False):
    body = ('<rect x="1" y="3" width="6" height="5" fill="#a0d0a0" stroke="#205020"/>'
            '<rect x="9" y="8" width="6" height="5" fill="#a0d0a0" stroke="#205020"/>'
            '<path d="M4 8 V11 H9 M12 8 V5 H7" stroke="#205020" fill="none"/>')
    return body + (CROSS if crossed else "")


CROSS = '<path d="M2 2 L14 14 M14 2 L2 14" stroke="#d00000" stroke-width="2"/>'


def tool_refresh():
    return ('<path d="M13 8 A5 5 0 1 1 11 4" fill="none" stroke="#208020" stroke-width="2"/>'
            '<path d="M9 1 L13 4 L9 6 Z" fill="#208020"/>')


def tool_remove():
    return ('<rect x="4" y="4" width="8" height="10" fill="#e0e0e0" stroke="#333"/>'
            '<rect x="3" y="2" width="10" height="2" fill="#888"/>'
            '<path d="M6 6 V12 M8 6 V12 M10 6 V12" stroke="#333"/>')


def tool_options():
    return ('<circle cx="8" cy="8" r="5" fill="#b0b0b0" stroke="#404040" stroke-width="1.5"/>'
            '<circle cx="8" cy="8" r="2" fill="white" stroke="#404040"/>'
            '<path d="M8 1 V3 M8 13 V15 M1 8 H3 M13 8 H15" stroke="#404040" stroke-width="2"/>')


def tool_view_log():
    return ('<rect x="3" y="1" width="10" height="14" fill="white" stroke="#333"/>'
            '<path d="M5 4 H11 M5 7 H11 M5 10 H11 M5 13 H9" stroke="#4060a0"/>')


def tool_mail():
    return ('<rect x="1" y="4" width="14" height="9" fill="#fff8d0" stroke="#705010"/>'
            '<path d="M1 4 L8 10 L15 4" fill="none" stroke="#705010"/>')


def tool_help():
    return ('<circle cx="8" cy="8" r="7" fill="#2060c0"/>'
            '<text x="8" y="12.5" font-family="sans-serif" font-size="11" font-weight="bold" '
            'fill="white" text-anchor="middle">?</text>')


TOOLS = [tool_clear(), tool_resolve(), tool_connected(), tool_refresh(), tool_remove(),
         tool_options(), tool_view_log(), tool_mail(), tool_help(), tool_resolve(True),
         tool_connected(True)]


def toolbar_strip():
    parts = [f'<g transform="translate({16 * i} 0)">{t}</g>\n' for i, t in enumerate(TOOLS)]
    return svg(16 * len(TOOLS), 16, "".join(parts))


def pictures():
    yield "icon102", svg(32, 32, shield("#3070c0", "#102040"))
    # Frames 103 to 111 of the attack animation are left blank on purpose.
    for number, radius in ((112, 6), (113, 10), (114, 14)):
        yield f"icon{number}", svg(32, 32, alert_frame(radius))
    yield "toolbar102", toolbar_strip()
    yield "bitmap23001", svg(16, 16, '<rect x="1" y="4" width="14" height="9" fill="#e0c080" '
                             'stroke="#604010"/><path d="M1 4 L8 9 L15 4" fill="none" '
                             'stroke="#604010"/><path d="M4 15 H12" stroke="#604010"/>\n')
    yield "bitmap23003", svg(16, 16, light("#20c020"))
    yield "bitmap23004", svg(16, 16, light("#f0d000"))
    yield "bitmap23005", svg(16, 16, light("#e02020"))
    # A network socket with a green mark: a safe port in the options' list.
    yield "bitmap23006", svg(16, 16, '<rect x="2" y="3" width="12" height="10" rx="1" '
                             'fill="#d0d0d0" stroke="#404040"/><rect x="5" y="6" width="6" '
                             'height="5" fill="#404040"/><circle cx="12" cy="12" r="3" '
                             'fill="#20a020" stroke="white" stroke-width="0.8"/>\n')
    yield "icon138", svg(32, 32, shield("#3070c0", "#102040"))
    yield "bitmap140", svg(200, 40,
                           '<rect width="200" height="40" rx="6" fill="#203c70"/>'
                           '<text x="100" y="29" font-family="sans-serif" font-size="26" '
                           'font-weight="bold" fill="white" text-anchor="middle" '
                           'letter-spacing="6">VELLOX</text>\n')
    yield "bitmap132", svg(48, 48,
                           '<path d="M24 3 L45 43 H3 Z" fill="#e02020" stroke="#600000" '
                           'stroke-width="2"/><rect x="21.5" y="16" width="5" height="15" '
                           'fill="white"/><circle cx="24" cy="37" r="3" fill="white"/>\n')
    yield "icon152", svg(32, 32,
                         '<path d="M16 2 L30 29 H2 Z" fill="#f0c000" stroke="#604000" '
                         'stroke-width="1.5"/><rect x="14.5" y="11" width="3" height="10" '
                         'fill="#302000"/><circle cx="16" cy="25" r="1.8" fill="#302000"/>\n')


def main():
    os.makedirs(OUT, exist_ok=True)
    names = []
    for name, text in pictures():
        with open(os.path.join(OUT, name + ".svg"), "w", encoding="ascii") as f:
            f.write(text)
        names.append(name)
    entries = "".join(f'    <file alias="{n}.svg">pictures/{n}.svg</file>\n' for n in names)
    qrc = ('<!DOCTYPE RCC>\n<RCC version="1.0">\n<qresource prefix="/vellox">\n' + entries +
           '    <file alias="strings.txt">strings.txt</file>\n'
           '</qresource>\n</RCC>\n')
    with open(os.path.join(HERE, "vellox.qrc"), "w", encoding="ascii") as f:
        f.write(qrc)


if __name__ == "__main__":
    main()
