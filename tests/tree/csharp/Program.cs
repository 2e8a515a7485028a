// The declarations from the archive's Uwpinfo.Interop.dll, compiled against.
static class Program
{
    static int Main()
    {
        string? folder = Uwpinfo.AppPackage.GetBundlePath();
        return folder == null ? 1 : 0;
    }
}
