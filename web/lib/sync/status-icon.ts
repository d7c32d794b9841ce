// The auto-sync icons in the status bar: the image (downloaded on macOS, the interface's own icon file elsewhere)
// and the icon itself, whose every click runs its action.
import { platform } from '$lib/host/os';
import { TrayIcon } from '$lib/host/tray';
import { appSettings } from '$lib/settings';
import { httpFetch } from '$lib/store/http';

/** The icon file of this interface, used where the platform is not macOS. */
export const TRAY_ICON_PATH = './icons/icon.ico';

/** The icon image: the PNG bytes from the maker's asset host on macOS, else the path of the icon file. */
export async function trayIconSource(): Promise<Uint8Array | string> {
	const name = await platform();
	console.log(name);
	if (name.includes('darwin') || name.includes('mac')) {
		const bytes = (await httpFetch(appSettings.trayIconUrl)).bytes();
		console.log(bytes);
		return bytes;
	}
	return TRAY_ICON_PATH;
}

/** Puts an icon in the status bar; `onClick` runs for every click on it. The image is fetched anew each time. */
export async function createStatusIcon(id: string, tooltip: string, onClick: () => void): Promise<TrayIcon> {
	const icon = await trayIconSource();
	return TrayIcon.new({ id, icon, tooltip, action: () => onClick() });
}
