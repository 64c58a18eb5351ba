import java.nio.ByteBuffer;
import java.nio.ByteOrder;

// Native memory for the library's address arguments: direct buffers and
// their addresses (libmorvel_jni_test).
final class NativeMemory {
    static {
        System.loadLibrary("morvel_jni_test");
    }

    private NativeMemory() {}

    static native long address(ByteBuffer direct);

    static ByteBuffer allocate(int size) {
        return ByteBuffer.allocateDirect(size).order(ByteOrder.LITTLE_ENDIAN);
    }

    // A direct copy of the bytes; keep it reachable while its address is in use.
    static ByteBuffer of(byte[] bytes) {
        ByteBuffer b = allocate(Math.max(bytes.length, 1));
        b.put(bytes).flip();
        return b;
    }

    static byte[] bytes(ByteBuffer b, int offset, int length) {
        byte[] out = new byte[length];
        b.duplicate().position(offset).get(out, 0, length);
        return out;
    }
}
