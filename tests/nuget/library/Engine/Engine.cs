namespace Engine;

public static class Assets
{
    public static string? Logo() => Uwpinfo.AppPackage.GetBundleFilePath("Assets\\logo.png");
}
