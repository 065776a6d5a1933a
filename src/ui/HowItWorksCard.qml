import QtQuick
import QtQuick.Layouts
import Varrelin

Card {
    objectName: "howItWorksCard"
    title: "How this works"; icon: "info.circle"
    Bullet { text: "Your laptop's screen has no touch sensor, and the motion sensor can't tell *where* you touched, only *that* something hit the laptop." }
    Bullet { text: "So Varrelin uses the camera to track your fingertip in the air in front of the screen, and the accelerometer to catch knocks." }
    Bullet { text: "Calibration links where your finger looks to the camera to where you are pointing on screen." }
    Bullet { text: "Everything runs on your computer and nothing is uploaded. Camera images are never kept; the hand positions of the last minute stay in memory and are written to a file only when you save them." }
}
