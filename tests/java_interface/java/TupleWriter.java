import java.io.ByteArrayOutputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;

// Binary tuples as the server writes them: a header with the offset width,
// the end offset of every element, then the values; null is an empty element.
// Integers take the smallest signed width that holds them; strings get the
// 0x80 escape. Also reads tuples back element by element.
final class TupleWriter {
    private final List<byte[]> elements = new ArrayList<>();

    TupleWriter int32(int v) { return integer(v, 4); }

    TupleWriter int64(long v) { return integer(v, 8); }

    TupleWriter nil() {
        elements.add(new byte[0]);
        return this;
    }

    TupleWriter string(String s) {
        byte[] raw = s.getBytes(StandardCharsets.UTF_8);
        boolean escape = raw.length == 0 || (raw[0] & 0xFF) == 0x80;
        byte[] v = new byte[raw.length + (escape ? 1 : 0)];
        if (escape) {
            v[0] = (byte) 0x80;
        }
        System.arraycopy(raw, 0, v, escape ? 1 : 0, raw.length);
        elements.add(v);
        return this;
    }

    private TupleWriter integer(long v, int maxWidth) {
        int width = v == (byte) v ? 1 : v == (short) v ? 2 : v == (int) v || maxWidth == 4 ? 4 : 8;
        byte[] b = new byte[width];
        for (int i = 0; i < width; i++) {
            b[i] = (byte) (v >> (8 * i));
        }
        elements.add(b);
        return this;
    }

    byte[] build() {
        int area = 0;
        for (byte[] e : elements) {
            area += e.length;
        }
        int shift = area < 256 ? 0 : area < 65536 ? 1 : 2;
        int width = 1 << shift;
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        out.write(shift);
        int end = 0;
        for (byte[] e : elements) {
            end += e.length;
            for (int i = 0; i < width; i++) {
                out.write(end >> (8 * i));
            }
        }
        for (byte[] e : elements) {
            out.write(e, 0, e.length);
        }
        return out.toByteArray();
    }

    // The elements of a tuple of n elements.
    static byte[][] parse(byte[] tuple, int n) {
        int width = 1 << (tuple[0] & 3);
        byte[][] out = new byte[n][];
        int start = 0;
        int base = 1 + n * width;
        for (int i = 0; i < n; i++) {
            int end = (int) littleEndian(tuple, 1 + i * width, width, false);
            out[i] = java.util.Arrays.copyOfRange(tuple, base + start, base + end);
            start = end;
        }
        return out;
    }

    // A signed integer element of any width.
    static long integer(byte[] element) {
        return littleEndian(element, 0, element.length, true);
    }

    static String string(byte[] element) {
        int skip = element.length > 0 && (element[0] & 0xFF) == 0x80 ? 1 : 0;
        return new String(element, skip, element.length - skip, StandardCharsets.UTF_8);
    }

    static long littleEndian(byte[] b, int offset, int width, boolean signed) {
        long v = 0;
        for (int i = 0; i < width; i++) {
            v |= (long) (b[offset + i] & 0xFF) << (8 * i);
        }
        if (signed && width < 8) {
            v = (v << (64 - 8 * width)) >> (64 - 8 * width);
        }
        return v;
    }
}
