// Leaves the Java sink up and busy, then ends the process: with System.exit
// ("exit") or by returning from main ("return"). The process must end promptly.
public final class LogExitMain {
    public static void main(String[] args) {
        RecordingLogger slow = new RecordingLogger() {
            @Override
            public void info(String message, Object[] a) {
                try {
                    Thread.sleep(1);
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                }
                super.info(message, a);
            }
        };
        LogNative.setup(slow, LogNative.INFO);
        for (int i = 0; i < 100000; i++) {
            LogNative.log(LogNative.INFO, ("message " + i).getBytes(java.nio.charset.StandardCharsets.UTF_8));
        }
        System.out.println("ending by " + args[0]);
        if (args[0].equals("exit")) {
            System.exit(0);
        }
    }
}
