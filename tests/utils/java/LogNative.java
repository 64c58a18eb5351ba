// The test natives over the engine's logger (libmorvel_log_natives).
final class LogNative {
    static final int TRACE = 0;
    static final int DEBUG = 1;
    static final int INFO = 2;
    static final int WARNING = 3;
    static final int ERROR = 4;

    static {
        System.loadLibrary("morvel_log_natives");
    }

    private LogNative() {}

    // Throws IllegalStateException with the engine's text when set-up fails.
    static native void setup(Object logger, int level);

    static native void log(int level, byte[] utf8);

    static native void shutdown();
}
