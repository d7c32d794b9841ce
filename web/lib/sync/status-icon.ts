// The auto-sync icons in the status bar: the image (downloaded on macOS, the interface's own icon file elsewhere)
// and the icon itself, whose every click runs its action.
import { platform } from '$lib/host/os';
import { isNoStatusBarHost, TrayIcon } from '$lib/host/tray';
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

/**
 * The auto-sync icon could not be put in the status bar (no image, the host refused it, or the desktop shows no
 * status-bar icons): the start that wanted it ends before the window is hidden, and the page says so.
 */
export class StatusIconError extends Error {
	constructor(readonly reason: unknown) {
		super(`The status-bar icon could not be shown: ${String(reason)}`);
		this.name = 'StatusIconError';
	}

	/** The desktop shows no status-bar icons at all: trying again does not help until it does. */
	get noStatusBar(): boolean {
		return isNoStatusBarHost(this.reason);
	}
}

/**
 * Puts an icon in the status bar; `onClick` runs for every click on it. The image is fetched anew each time. Fails
 * with a StatusIconError.
 */
export async function createStatusIcon(id: string, tooltip: string, onClick: () => void): Promise<TrayIcon> {
	try {
		const icon = await trayIconSource();
		return await TrayIcon.new({ id, icon, tooltip, action: () => onClick() });
	} catch (error) {
		throw new StatusIconError(error);
	}
}
